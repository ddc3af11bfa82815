// The report book's files (XLSX under the name .vts), PDF with and without a
// password, page numbers in the footer, other file types, and the web JSON.
#include "reporting/reportbook/rapor_book.h"
#include "reporting/reportbook/sheet_print.h"
#include "reporting/reportbook/sheet_view.h"
#include "reporting/reportbook/workbook_xlsx.h"

#include "common/modal_window.h"
#include "common/thrown_message.h"
#include "reporting/report_book_fixture.h"
#include "controls/controls_test_env.h"
#include "platform/format_settings.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>

#include <minizip/zip.h>

#include <gtest/gtest.h>

using namespace kvx;
using namespace kvx::reportbook;
using kvxtest::TBookOnForm;

namespace {


// Two sheets with texts, numbers, formulas, formats, sizes and a merge.
void FillSample(TRaporBookDevX& b)
{
    // Sheets are named by a number from 1, while SetSheet at the end counts from 0. The text and
    // number setters count rows and columns from 1, so (1, 3) is C1.
    b.SetSheetName(1, QStringLiteral("Rapor"));
    b.SetTextRC(1, 1, QStringLiteral("Kod"));
    b.SetTextRC(1, 2, QStringLiteral("Tutar"));
    b.SetTextRC(1, 3, QStringLiteral("Şirket Ünvanı"));
    b.SetTextRC(1, 4, QStringLiteral("Birleşik"));
    b.GetTextRC(1, 5); // makes the merged range's second cell
    b.SetNumberRC(2, 1, 5);
    b.SetNumberRC(2, 2, 12.5);
    b.SetTextRC(2, 3, QStringLiteral("Kovara Ticaret A.Ş."));
    // Formulas are placed by row and column counted from 0, unlike the texts and numbers above:
    // (2, 0) is A3. It gives 5 + 12.5 = 17.5.
    b.SetFormulaRC(2, 0, QStringLiteral("SUM(A2:B2)"));
    // Written with a leading "=", where the one above has none; both forms are accepted. A2 is 5,
    // so B3 reads "Büyük müşteri: " followed by the text of C2.
    b.SetFormulaRC(2, 1, QStringLiteral("=IF(A2>1,\"Büyük\",\"Küçük\")&\" müşteri: \"&C2"));
    // Selects A1:C1, the range that the bold setting and the cell format below apply to.
    b.SetSelection(1, 1, 1, 3);
    b.SetFontBold(true);
    auto f = TCellFormat::DefaultCellFormat();
    f->SetFontBold(VARIANT_TRUE);
    // The outer two bytes are equal, so the colour is the same whether red or blue comes first.
    f->SetPatternBG(0xCCFFCC);
    f->SetFontColor(0x000080);
    // 3 means centred, as the reader in the first test confirms.
    f->SetAlignHorizontal(3);
    b.SetCellFormat(f.get());
    b.SetColWidth(2, 120);
    b.SetRowHeight(1, 1, 400, 0); // twice the 20 pixels
    TSheet& s = *b.Book()->ActiveSheet();
    // The merged list is filled directly with rectangles in which x is the column and y the row,
    // both from 0 and both ends included: (3, 0) to (4, 0) is D1:E1.
    s.Merged().push_back(QRect(QPoint(3, 0), QPoint(4, 0)));
    b.AddSheet();
    b.SetSheetName(2, QStringLiteral("İkinci"));
    b.SetNumberRC(1, 1, -7.25);
    // This is A2 of the second sheet, 12.5 * 2 = 25. It refers across sheets, so a load has to
    // bring back the sheet name as well.
    b.SetFormulaRC(1, 0, QStringLiteral("Rapor!B2*2"));
    // Makes "Rapor" the active sheet again, which is stored in the file and compared after
    // loading.
    b.SetSheet(0);
    b.EndUpdate();
}

// Differences between two workbooks, cell by cell and setting by setting.
QStringList Differences(const TWorkbook& a, const TWorkbook& b)
{
    QStringList out;
    // Sheets are compared by index, so a different count ends the comparison before an index can
    // run past the shorter book.
    if (a.SheetCount() != b.SheetCount())
        return {QStringLiteral("sheet count %1 / %2").arg(a.SheetCount()).arg(b.SheetCount())};
    if (a.ActiveIndex() != b.ActiveIndex())
        out << QStringLiteral("active sheet");
    for (int i = 0; i < a.SheetCount(); ++i) {
        const TSheet& x = a.Sheet(i);
        const TSheet& y = b.Sheet(i);
        const QString at = x.Caption() + u'!';
        if (x.Caption() != y.Caption())
            out << QStringLiteral("caption %1 / %2").arg(x.Caption(), y.Caption());
        // Walks the rows and cells of a and looks each one up in b, so a has to be the expected
        // workbook; a cell found in b alone is not reported.
        for (const auto& [r, row] : x.Rows()) {
            if (x.RowHeight(r) != y.RowHeight(r))
                out << at + QStringLiteral("height of row %1").arg(r);
            for (int c = 0; c < int(row.Cells.size()); ++c) {
                const TSheetCell& p = row.Cells[c];
                // A row's vector also holds places where no cell was made; these have nothing to
                // compare.
                if (!p.Exists)
                    continue;
                const TSheetCell* q = y.FindCell(r, c);
                const QString cell = at + ColumnName(c) + QString::number(r + 1);
                // Reported and skipped, because the checks below read through q.
                if (!q) {
                    out << cell + QStringLiteral(" missing");
                    continue;
                }
                if (p.Type != q->Type || p.Text != q->Text || p.Number != q->Number)
                    out << cell + QStringLiteral(" content");
                // The Windows character-set number has no place in the file
                // libxlsxwriter writes (Unicode text needs none).
                TCellStyle loaded = y.StyleOf(*q);
                // Changes only the copy, so that the comparison covers every other part of the
                // style.
                loaded.FontCharSet = x.StyleOf(p).FontCharSet;
                if (!(x.StyleOf(p) == loaded))
                    out << cell + QStringLiteral(" format");
                // Compares the shown value besides the stored content, which covers the results of
                // formulas too.
                if (x.PlainText(r, c) != y.PlainText(r, c))
                    out << cell + QStringLiteral(" value %1 / %2").arg(x.PlainText(r, c), y.PlainText(r, c));
            }
        }
        for (const auto& [c, col] : x.Columns())
            if (x.ColumnWidth(c) != y.ColumnWidth(c))
                out << at + QStringLiteral("width of column %1: %2 / %3").arg(c).arg(x.ColumnWidth(c)).arg(y.ColumnWidth(c));
        if (x.Merged() != y.Merged())
            out << at + QStringLiteral("merged ranges");
        if (x.Selection() != y.Selection())
            out << at + QStringLiteral("selection");
    }
    return out;
}

QString RunTool(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    // Joins error output to normal output, so that the callers find a tool's complaint, such as
    // qpdf's "invalid password", in the returned text.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // Waits up to 60 seconds. A tool that is not installed or hangs makes the test fail here,
    // under the program's name.
    EXPECT_TRUE(p.waitForFinished(60000)) << program.toStdString();
    if (exitCode)
        *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAll());
}

// Builds an archive from named parts in the order given, so a test can leave out or spoil a single
// part of a workbook.
void WriteZip(const QString& path, const std::vector<std::pair<const char*, QByteArray>>& parts)
{
    zipFile z = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, data] : parts) {
        ASSERT_EQ(zipOpenNewFileInZip64(z, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0), ZIP_OK);
        zipWriteInFileInZip(z, data.constData(), unsigned(data.size()));
        // An entry has to be closed before the next one is opened.
        zipCloseFileInZip(z);
    }
    // Writes the archive's directory at the end of the file; without it no reader would take the
    // file for a zip.
    zipClose(z, nullptr);
}

} // namespace

TEST(ReportBookFiles, SavedBookReadsBackInAnIndependentReaderAndInTheBook)
{
    QTemporaryDir dir;
    TBookOnForm saved;
    FillSample(saved.Book);
    // The ending passed in is replaced: "rapor.xlsx" is written as "rapor.vts", and no file with
    // the first name is left behind.
    saved.Book.SaveToFile(dir.filePath(QStringLiteral("rapor.xlsx")));
    const QString file = dir.filePath(QStringLiteral("rapor.vts"));
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("rapor.xlsx"))));

    // openpyxl refuses unknown extensions, so it reads the file as a stream.
    const QString script = QStringLiteral(
        "import json, sys, openpyxl\n"
        "wb = openpyxl.load_workbook(open(sys.argv[1], 'rb'))\n"
        "out = {'sheets': wb.sheetnames, 'active': wb.active.title}\n"
        "r = wb['Rapor']\n"
        "out['cells'] = {c: r[c].value for c in ('A1','B1','C1','A2','B2','C2','A3','B3')}\n"
        "out['cells']['İkinci!A1'] = wb['İkinci']['A1'].value\n"
        "out['cells']['İkinci!A2'] = wb['İkinci']['A2'].value\n"
        "out['bold'] = r['A1'].font.b\n"
        "out['fill'] = r['B1'].fill.fgColor.rgb\n"
        "out['align'] = r['A1'].alignment.horizontal\n"
        "out['merged'] = [str(m) for m in r.merged_cells.ranges]\n"
        "print(json.dumps(out))\n");
    int code = -1;
    const QString output = RunTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file}, &code);
    ASSERT_EQ(code, 0) << output.toStdString();
    const QJsonObject got = QJsonDocument::fromJson(output.toUtf8()).object();
    EXPECT_EQ(got.value(QStringLiteral("sheets")).toVariant().toStringList(),
              (QStringList{QStringLiteral("Rapor"), QStringLiteral("İkinci")}));
    EXPECT_EQ(got.value(QStringLiteral("active")).toString(), QStringLiteral("Rapor"));
    const QJsonObject cells = got.value(QStringLiteral("cells")).toObject();
    EXPECT_EQ(cells.value(QStringLiteral("A1")).toString(), QStringLiteral("Kod"));
    EXPECT_EQ(cells.value(QStringLiteral("C1")).toString(), QStringLiteral("Şirket Ünvanı"));
    EXPECT_EQ(cells.value(QStringLiteral("A2")).toDouble(), 5);
    EXPECT_EQ(cells.value(QStringLiteral("B2")).toDouble(), 12.5);
    EXPECT_EQ(cells.value(QStringLiteral("A3")).toString(), QStringLiteral("=SUM(A2:B2)"));
    EXPECT_EQ(cells.value(QStringLiteral("B3")).toString(), QStringLiteral("=IF(A2>1,\"Büyük\",\"Küçük\")&\" müşteri: \"&C2"));
    EXPECT_EQ(cells.value(QStringLiteral("İkinci!A1")).toDouble(), -7.25);
    EXPECT_EQ(cells.value(QStringLiteral("İkinci!A2")).toString(), QStringLiteral("=Rapor!B2*2"));
    EXPECT_TRUE(got.value(QStringLiteral("bold")).toBool());
    // openpyxl gives colours with the alpha byte in front: FF for opaque, then CCFFCC.
    EXPECT_EQ(got.value(QStringLiteral("fill")).toString(), QStringLiteral("FFCCFFCC"));
    EXPECT_EQ(got.value(QStringLiteral("align")).toString(), QStringLiteral("center"));
    // Confirms that the rectangle (3, 0) to (4, 0) from FillSample covers columns D and E.
    EXPECT_EQ(got.value(QStringLiteral("merged")).toVariant().toStringList(), QStringList{QStringLiteral("D1:E1")});

    TBookOnForm loaded;
    // No ending is given here, so loading adds .vts in the same way as saving.
    loaded.Book.LoadFromFile(dir.filePath(QStringLiteral("rapor")));
    EXPECT_EQ(Differences(saved.Workbook(), loaded.Workbook()), QStringList());
    // The text and number readers count from 1, so (3, 2) is B3, the cell whose formula was set at
    // (2, 1).
    EXPECT_EQ(loaded.Book.GetTextRC(3, 2), QStringLiteral("Büyük müşteri: Kovara Ticaret A.Ş."));
    // Formulas still follow their cells after the load.
    loaded.Book.SetNumberRC(2, 1, 100);
    // A3 sums A2 and B2, so with the new A2 it must give 100 + 12.5 = 112.5 and not the stored
    // 17.5.
    EXPECT_EQ(loaded.Book.GetNumberRC(3, 1), 112.5);
}

TEST(ReportBookFiles, UnreadableFilesRaiseAClearErrorAndLeaveTheBookAsItWas)
{
    QTemporaryDir dir;
    TBookOnForm good;
    FillSample(good.Book);
    // Written as good.vts; its bytes serve the case of the cut file.
    good.Book.SaveToFile(dir.filePath(QStringLiteral("good")));
    QFile whole(dir.filePath(QStringLiteral("good.vts")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();

    // The smallest relationship part that leads from rId1 to a sheet. With the workbook part
    // below, it lets the "broken sheet" case get as far as reading the sheet itself.
    const QByteArray rels = "<?xml version=\"1.0\"?><Relationships xmlns=\"x\"><Relationship Id=\"rId1\" "
                            "Target=\"worksheets/sheet1.xml\"/></Relationships>";
    const QByteArray book = "<?xml version=\"1.0\"?><workbook><sheets><sheet name=\"S\" r:id=\"rId1\" "
                            "xmlns:r=\"r\"/></sheets></workbook>";
    // Make writes the file at the path it is given, and Message is a piece of the error expected
    // from loading it. The lambdas hold references to the byte arrays above, which live as long as
    // the table.
    struct Case {
        const char* Name;
        std::function<void(const QString&)> Make;
        const char* Message;
    };
    // The cases get further into the file one after another: no zip at all, half a zip, a zip
    // without the workbook parts, then parts that are there but cannot be accepted. The half file
    // has lost the directory at its end.
    const Case cases[] = {
        {"text", [](const QString& p) { QFile f(p); f.open(QIODevice::WriteOnly); f.write("Kod;Tutar\n5;12,5\n"); },
         "is not a readable XLSX workbook: it is not a zip archive."},
        {"cut", [&](const QString& p) { QFile f(p); f.open(QIODevice::WriteOnly); f.write(bytes.left(bytes.size() / 2)); },
         "is not a readable XLSX workbook"},
        {"other zip", [](const QString& p) { WriteZip(p, {{"readme.txt", "hello"}}); },
         "the part xl/_rels/workbook.xml.rels is missing."},
        {"broken sheet",
         [&](const QString& p) {
             // The c element is still open when the row closes, so the fault is in the XML and not
             // in the parts around it.
             WriteZip(p, {{"xl/_rels/workbook.xml.rels", rels}, {"xl/workbook.xml", book},
                          {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></row>"}});
         },
         "the part xl/worksheets/sheet1.xml is not well-formed XML"},
        {"document type",
         [&](const QString& p) {
             // The entity is declared but not used: the declaration alone is enough for the part
             // to be refused.
             WriteZip(p, {{"xl/_rels/workbook.xml.rels", rels},
                          {"xl/workbook.xml", "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"b\">]><workbook/>"}});
         },
         "the part xl/workbook.xml carries a document type declaration."},
        {"missing", [](const QString&) {}, "does not exist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QString::fromUtf8(c.Name) + QStringLiteral(".vts"));
        c.Make(path);
        // The book already has content when the load fails. A second one, filled the same way and
        // never loaded into, shows what it must still look like.
        TBookOnForm b;
        FillSample(b.Book);
        TBookOnForm reference;
        FillSample(reference.Book);
        const QString message = kvxtest::ThrownMessage<EReportBookError>([&] { b.Book.LoadFromFile(path); });
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.Message))) << message.toStdString();
        // The full path has to be in the message, so that a user can tell which file was refused.
        EXPECT_TRUE(message.contains(path)) << message.toStdString();
        EXPECT_EQ(Differences(reference.Workbook(), b.Workbook()), QStringList());
    }
}

TEST(ReportBookFiles, WriteChoosesTheFormatByTypeAndName)
{
    QTemporaryDir dir;
    TBookOnForm b;
    FillSample(b.Book);
    // Starts holds the first bytes expected in the file, which tell the format apart from the
    // name.
    struct Case {
        const char* Name;
        std::int16_t Type;
        QByteArray Starts;
    };
    // Type 10 gives a PDF whatever the name says, here "out.bin". With type 0 the ending decides:
    // an XLSX file is a zip and begins with "PK", a CSV file begins with the first row's texts.
    for (const Case& c : {Case{"out.bin", 10, "%PDF"}, Case{"out.xlsx", 0, "PK"}, Case{"out.csv", 0, "Kod,Tutar,"}}) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.filePath(QString::fromLatin1(c.Name));
        // Unlike SaveToFile, Write keeps the name as given: out.xlsx is found under that very
        // name.
        b.Book.Write(path, c.Type);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll().startsWith(c.Starts));
    }
    // Type 0 with an ending that names no supported format is an error and does not fall back to
    // another format.
    EXPECT_TRUE(kvxtest::ThrownMessage<EReportBookError>([&] { b.Book.Write(dir.filePath(QStringLiteral("x.doc")), 0); })
                    .contains(QStringLiteral("the file type is not known")));
    EXPECT_TRUE(b.Book.GetSaveDialogFilter().endsWith(QStringLiteral("Pdf Document (*.Pdf)|*.Pdf|")));
}

TEST(ReportBookPdf, PasswordProtectsThePdfUntilItIsCleared)
{
    const test::TurkishSettings turkish;   // the page a Turkish user prints
    QTemporaryDir dir;
    TBookOnForm b;
    FillSample(b.Book);
    const QString pdf = dir.filePath(QStringLiteral("rapor.pdf"));

    // Stays in force for later exports until it is set again.
    b.Book.SetPdfPassWord(QStringLiteral("gizli"));
    b.Book.ExportToPDF(pdf);
    int code = -1;
    const QString shown = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"),
                                                       QStringLiteral("--password=gizli"), pdf}, &code);
    EXPECT_EQ(code, 0) << shown.toStdString();
    // The expected lines are qpdf's own wording: only assembling the document is allowed, while
    // printing, copying and changing are not.
    for (const char* line : {"User password = gizli", "modify document assembly: allowed",
                             "print low resolution: not allowed", "print high resolution: not allowed",
                             "extract for any purpose: not allowed", "modify annotations: not allowed",
                             "modify other: not allowed"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(line))) << line << '\n' << shown.toStdString();
    // It does not open without the password, nor with an empty one as its owner.
    EXPECT_TRUE(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), pdf}, &code)
                    .contains(QStringLiteral("invalid password")));
    // The text alone would not prove a refusal; the tool must also end with an error code.
    EXPECT_NE(code, 0);
    RunTool(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), QStringLiteral("--password="), pdf}, &code);
    EXPECT_NE(code, 0);

    b.Book.SetPdfPassWord(QString());
    // Written over the protected file at the same path, so the check also shows that the earlier
    // content was replaced.
    b.Book.ExportToPDF(pdf);
    EXPECT_TRUE(RunTool(QStringLiteral("qpdf"), {QStringLiteral("--show-encryption"), pdf}).contains(
        QStringLiteral("File is not encrypted")));

    // The first page as a picture, for a person to look at.
    QDir().mkpath(QStringLiteral(KVX_BINARY_DIR "/screenshots"));
    // With -singlefile pdftoppm adds no page number to the name and appends only ".png", which
    // gives the file name checked below.
    RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"),
                                     QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
                                     QStringLiteral("-singlefile"), pdf,
                                     QStringLiteral(KVX_BINARY_DIR "/screenshots/report_book_pdf_page1")},
        &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(QFile::exists(QStringLiteral(KVX_BINARY_DIR "/screenshots/report_book_pdf_page1.png")));
}

TEST(ReportBookPdf, ANameTypedInTheSaveDialogWithoutThePdfEndingGetsIt)
{
    QTemporaryDir dir;
    TBookOnForm b;
    FillSample(b.Book);
    // Typed is what the user enters in the dialog, Written the file that must exist afterwards.
    struct Case {
        const char* Typed;
        const char* Written;
    };
    // "rapor.v1" has an ending of its own, but not the PDF one, so ".pdf" is added after it.
    // "Buyuk.PDF" already has it in capitals and stays unchanged.
    for (const Case& c : {Case{"rapor", "rapor.pdf"}, Case{"rapor.v1", "rapor.v1.pdf"},
                          Case{"Buyuk.PDF", "Buyuk.PDF"}}) {
        SCOPED_TRACE(c.Typed);
        // Called without a path, ExportToPDF opens the save dialog and returns only once that is
        // closed. The second lambda therefore works the dialog while the first is still running.
        const bool shown = kvxtest::WorkModalWindow([&] { b.Book.ExportToPDF(QString()); }, [&](QWidget& window) {
            auto& dialog = dynamic_cast<QFileDialog&>(window);
            kvxtest::ChooseFile(dialog, dir.filePath(QString::fromLatin1(c.Typed)));
            // Queued, so that the dialog closes from its own event loop after this lambda has
            // returned, and not while it is still being worked on.
            QMetaObject::invokeMethod(&dialog, "accept", Qt::QueuedConnection);
        });
        ASSERT_TRUE(shown);
        QFile f(dir.filePath(QString::fromLatin1(c.Written)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "nothing written under " << c.Written;
        EXPECT_TRUE(f.readAll().startsWith("%PDF"));
    }
    // The name as typed must not be left behind as a second file.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("rapor"))));
}

TEST(ReportBookPdf, FooterPageNumberAppearsOncePerPageHoweverOftenPrinted)
{
    QTemporaryDir dir;
    TBookOnForm b;
    for (int r = 1; r <= 9; ++r)
        b.Book.SetTextRC(r, 1, QStringLiteral("satir"));
    b.Book.AddRowPageBreak(4); // pages of rows 1-3, 4-6 and 7-9
    b.Book.AddRowPageBreak(7);
    // In the footer codes &R starts the right-hand part and &P stands for the page number.
    b.Book.SetPrintFooter(QStringLiteral("&R&P"));
    b.Book.SetPrintHeaderLeft(QStringLiteral("Bakiye"));
    EXPECT_EQ(b.Book.PageCount(), 3);
    // The second export uses the same book. Were the number written into the stored footer, or a
    // footer added again at each print, this round would show a wrong or a double number.
    for (int print = 1; print <= 2; ++print) {
        SCOPED_TRACE(print);
        const QString pdf = dir.filePath(QStringLiteral("p%1.pdf").arg(print));
        b.Book.ExportToPDF(pdf);
        // pdftotext ends each page with a form feed, so the piece after the last one is empty and
        // is dropped; three pages give three parts.
        const QStringList pages = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")})
                                      .split(u'\f', Qt::SkipEmptyParts);
        ASSERT_EQ(pages.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QStringList words = pages[i].split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            // Counts whole words. The rows hold only "satir" and the header "Bakiye", so a page
            // number among the words can come from the footer alone.
            EXPECT_EQ(words.count(QString::number(i + 1)), 1) << pages[i].toStdString();
            EXPECT_EQ(words.count(QStringLiteral("satir")), 3);
            // No unfilled page placeholder may be left in the printed text.
            EXPECT_FALSE(pages[i].contains(QStringLiteral("[Page")));
        }
    }
}

TEST(ReportBookWebJson, KodTutarSheetGivesTheGoldenTexts)
{
    // The process's separators must not reach the JSON.
    TFormatSettings turkish = FormatSettings();
    turkish.DecimalSeparator = u',';
    turkish.ThousandSeparator = u'.';
    // Applies to the whole process, so it has to be undone before the test ends.
    SetFormatSettings(turkish);
    TBookOnForm b;
    b.Book.SetTextRC(1, 1, QStringLiteral("Kod"));
    b.Book.SetTextRC(1, 2, QStringLiteral("Tutar"));
    b.Book.SetNumberRC(2, 1, 5);
    b.Book.SetNumberRC(2, 2, 12.5);
    // Row 1 gives the column names and the keys, and row 2 the single record. Values go out as
    // texts with a point: 12.5 stays "12.5" although the settings now use a comma.
    EXPECT_EQ(b.Book.ExportToWebQuilletData(),
              QStringLiteral("{\"columns\":[{\"name\":\"Kod\",\"type\":\"Text\"},{\"name\":\"Tutar\",\"type\":\"Text\"}],"
                             "\"data\":[{\"Kod\":\"5\",\"Tutar\":\"12.5\"}]}"));
    EXPECT_EQ(b.Book.ExportToWebQuilletTemplate(),
              QStringLiteral("{\"Columns\":[{\"Caption\":\"Kod\",\"Index\":0,\"FieldType\":\"System.String\","
                             "\"FieldName\":\"Kod\"},{\"Caption\":\"Tutar\",\"Index\":1,\"FieldType\":\"System.String\","
                             "\"FieldName\":\"Tutar\"}],\"Version\":1,\"WebSupportType\":0,\"ObjectType\":0}"));
    // The export with a comma setting is done; the tests that run later must not find Turkish
    // separators.
    ResetFormatSettings();

    // With the column hook its array is used as it comes; rows stay keyed by the header.
    b.Book.SetOnGetQuilletColumnsInfo([&](QObject* sender, bool isTemplate, TJsonValue& result) {
        EXPECT_EQ(sender, &b.Book);
        result.Append(TJsonValue::Object().Insert(QStringLiteral("own"), isTemplate));
    });
    b.Book.SetTextRC(1, 1, QStringLiteral("Ünvan/Kod"));
    EXPECT_EQ(b.Book.ExportToWebQuilletData(),
              QStringLiteral("{\"columns\":[{\"own\":false}],\"data\":[{\"\\u00dcnvan\\/Kod\":\"5\",\"Tutar\":\"12.5\"}]}"));
    EXPECT_EQ(b.Book.ExportToWebQuilletTemplate(),
              QStringLiteral("{\"Columns\":[{\"own\":true}],\"Version\":1,\"WebSupportType\":0,\"ObjectType\":0}"));
}

namespace {

// Dark pixels of Image inside Box.
int InkIn(const QImage& Image, const QRect& Box)
{
    // Both edges of the box are included. The box has to lie within the image, since pixel()
    // accepts no other positions.
    int ink = 0;
    for (int y = Box.top(); y <= Box.bottom(); ++y)
        for (int x = Box.left(); x <= Box.right(); ++x)
            ink += qGray(Image.pixel(x, y)) < 128 ? 1 : 0;
    return ink;
}

} // namespace

TEST(ReportBookPrint, ATextRunsOnOverEmptyNeighboursAndAMergedRangeCentresItsText)
{
    TWorkbook book;
    TSheet& s = book.AddSheet(QStringLiteral("Sayfa1"));
    // The widths put column A at 0 to 40, B at 40 to 240 and C at 240 to 440. The middle of B and
    // C together is then 240, and that of B alone 140, far enough apart to tell the two cases from
    // each other.
    s.Column(0).Width = 40;
    s.Column(1).Width = 200;
    s.Column(2).Width = 200;
    const QString longText = QStringLiteral("Uzun bir açıklama metni");
    s.SetText(0, 0, longText);               // B1 is empty: the text runs on over it
    s.SetText(1, 0, longText);
    s.SetText(1, 1, QStringLiteral(" "));    // B2 holds a text: A2's is cut at its edge
    s.SetText(2, 1, QStringLiteral("Orta")); // B3:C3 merged, centred over both
    TCellStyle centred;
    centred.HorzAlign = THorzAlign::Center;
    s.SetStyle(s.Cell(2, 1), centred);
    // Column 1, row 2 to column 2, row 2, counted from 0: B3:C3.
    s.Merged().push_back(QRect(QPoint(1, 2), QPoint(2, 2)));
    TPrintSettings settings;
    // Keeps the sheet at its own size; scaling to the page would move the text away from the
    // positions measured below.
    settings.FitToPage = false;

    QTemporaryDir dir;
    QFile pdf(dir.filePath(QStringLiteral("sayfa.pdf")));
    ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
    pdf.write(RenderPdf(s, settings));
    // Closed so that all bytes are on disk before pdftoppm opens the file.
    pdf.close();
    int code = -1;
    RunTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("96"),
                                     QStringLiteral("-singlefile"), pdf.fileName(), dir.filePath(QStringLiteral("sayfa"))},
        &code);
    ASSERT_EQ(code, 0);
    const QImage page(dir.filePath(QStringLiteral("sayfa.png")));
    ASSERT_FALSE(page.isNull());

    // At 96 dpi a sheet pixel is a page pixel: the cells start at the 15 mm
    // margin, below the 0.3 inch header band; rows are 20 pixels high.
    const int left = 57, top = 86;
    // Gives the strip of row r, counted from 0, between two sheet positions, leaving a few pixels
    // free at top and bottom so that neighbouring rows do not count. The origin comes from 15 mm =
    // 56.7 pixels, and 56.7 + 28.8 for the header band = 85.5. Row 2 is thus measured from 86 + 43
    // = 129 to 142.
    const auto row = [&](int r, int x0, int x1) { return QRect(QPoint(left + x0, top + 20 * r + 3), QPoint(left + x1, top + 20 * r + 16)); };
    // The strip starts at 44, four pixels past the edge of column A, so ink in it can only be text
    // that ran on into column B.
    EXPECT_GT(InkIn(page, row(0, 44, 150)), 0) << "A1's text stops at its cell's edge";
    EXPECT_EQ(InkIn(page, row(1, 44, 150)), 0) << "A2's text runs over a cell that holds a text";
    // Strips on both sides of 240, the common middle: text centred over both cells leaves ink in
    // each.
    EXPECT_GT(InkIn(page, row(2, 200, 239)), 0) << "the merged text is not centred over B3:C3";
    EXPECT_GT(InkIn(page, row(2, 241, 280)), 0) << "the merged text is not centred over B3:C3";
    // This strip holds the middle of B alone, 140, and must stay empty.
    EXPECT_EQ(InkIn(page, row(2, 44, 180)), 0) << "the merged text is centred in B3 alone";
}
