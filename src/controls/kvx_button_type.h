#pragma once
// The kinds of the framework's buttons. Each kind but kbtnCustom has a glyph
// in the image-resource library under "PNG" + the kind's name without the
// prefix, in capitals, + "_16" (kbtnOk "PNGOK_16", kbtnEMail "PNGEMAIL_16").
#include <QString>

#include <array>
#include <cstdint>

namespace kvx {

enum TKvxButtonType : std::uint8_t {
    kbtnCustom, kbtnOk, kbtnCancel, kbtnHelp, kbtnYes, kbtnNo, kbtnClose, kbtnAbort, kbtnRetry, kbtnIgnore,
    kbtnAll, kbtnRehber, kbtnNext, kbtnPrior, kbtnOpenWeb, kbtnOpenFile, kbtnAdd, kbtnDelete, kbtnSelectAll,
    kbtnUnselectAll, kbtnExportHtml, kbtnExportXml, kbtnExportXslt, kbtnExportXls, kbtnExportTxt, kbtnRefresh,
    kbtnEdit, kbtnOrder, kbtnUp, kbtnDown, kbtnSaveRap, kbtnCancelRap, kbtnQuestion, kbtnCheck, kbtnPrint,
    kbtnProcess, kbtnBranch, kbtnAddList, kbtnRun, kbtnAddRow, kbtnDeleteRow, kbtnEMail, kbtnShowReport,
    kbtnShowDetail, kbtnCopy, kbtnAddFile, kbtnDeleteFile, kbtnReport, kbtnInvProcess, kbtnEInvoice, kbtnPaste,
    kbtnExportDoc
};

inline constexpr int KvxButtonTypeCount = kbtnExportDoc + 1;

// The glyph's resource name of each kind, indexed by the kind.
inline constexpr std::array<const char*, KvxButtonTypeCount> KvxButtonResourceNames = {
    "",                  "PNGOK_16",          "PNGCANCEL_16",      "PNGHELP_16",        "PNGYES_16",
    "PNGNO_16",          "PNGCLOSE_16",       "PNGABORT_16",       "PNGRETRY_16",       "PNGIGNORE_16",
    "PNGALL_16",         "PNGREHBER_16",      "PNGNEXT_16",        "PNGPRIOR_16",       "PNGOPENWEB_16",
    "PNGOPENFILE_16",    "PNGADD_16",         "PNGDELETE_16",      "PNGSELECTALL_16",   "PNGUNSELECTALL_16",
    "PNGEXPORTHTML_16",  "PNGEXPORTXML_16",   "PNGEXPORTXSLT_16",  "PNGEXPORTXLS_16",   "PNGEXPORTTXT_16",
    "PNGREFRESH_16",     "PNGEDIT_16",        "PNGORDER_16",       "PNGUP_16",          "PNGDOWN_16",
    "PNGSAVERAP_16",     "PNGCANCELRAP_16",   "PNGQUESTION_16",    "PNGCHECK_16",       "PNGPRINT_16",
    "PNGPROCESS_16",     "PNGBRANCH_16",      "PNGADDLIST_16",     "PNGRUN_16",         "PNGADDROW_16",
    "PNGDELETEROW_16",   "PNGEMAIL_16",       "PNGSHOWREPORT_16",  "PNGSHOWDETAIL_16",  "PNGCOPY_16",
    "PNGADDFILE_16",     "PNGDELETEFILE_16",  "PNGREPORT_16",      "PNGINVPROCESS_16",  "PNGEINVOICE_16",
    "PNGPASTE_16",       "PNGEXPORTDOC_16",
};

inline QString KvxButtonResourceName(TKvxButtonType Type)
{
    return Type < KvxButtonTypeCount ? QString::fromLatin1(KvxButtonResourceNames[Type]) : QString();
}

} // namespace kvx
