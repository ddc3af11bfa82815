/*
 * Checks the catalogue that ties each module's enum value to its numeric code, and samples the
 * small tables kept per product line. The expected catalogue is written out here a second time, so
 * a shifted enum value or an edited code shows up against it. One test walks the rows in both
 * directions, from ordinal to code and back; another feeds in codes outside the catalogue and
 * reads the exception they raise. The last one compares registry keys and menu library names,
 * including product lines whose key is empty.
 */
#include "core/module_table.h"
#include "platform/exception.h"

#include <gtest/gtest.h>

#include <set>

using namespace kvx;

namespace {

// One expected entry. Ordinals run from 0 to 94 without a gap, while the codes follow no such
// order: kmAMenu at 21 has code 100 and kmDizayn right after it has 29. A module inserted in the
// middle of the enum would shift every later ordinal and fail all the rows behind it.
struct ModulRow {
    int Ordinal;
    TKovaraModul Modul;
    std::int16_t Code;
};

// The catalogue as published to the family's other products.
const ModulRow kModulTable[] = {
    {0, TKovaraModul::kmKullanici, 0},
    {1, TKovaraModul::kmFatura, 1},
    {2, TKovaraModul::kmStok, 4},
    {3, TKovaraModul::kmCari, 5},
    {4, TKovaraModul::kmKasa, 6},
    {5, TKovaraModul::kmMSen, 7},
    {6, TKovaraModul::kmBSen, 8},
    {7, TKovaraModul::kmMCek, 9},
    {8, TKovaraModul::kmBCek, 10},
    {9, TKovaraModul::kmDekont, 11},
    {10, TKovaraModul::kmMuhasebe, 12},
    {11, TKovaraModul::kmEntegre, 13},
    {12, TKovaraModul::kmRapor, 14},
    {13, TKovaraModul::kmUretim, 16},
    {14, TKovaraModul::kmPOS, 17},
    {15, TKovaraModul::kmDoviz, 18},
    {16, TKovaraModul::kmMustahsilF, 21},
    {17, TKovaraModul::kmYardimci, 22},
    {18, TKovaraModul::kmDevir, 24},
    {19, TKovaraModul::kmLog, 27},
    {20, TKovaraModul::kmMaliyetM, 28},
    {21, TKovaraModul::kmAMenu, 100},
    {22, TKovaraModul::kmDizayn, 29},
    {23, TKovaraModul::kmKovara, 255},
    {24, TKovaraModul::kmMrp, 30},
    {25, TKovaraModul::kmKantar, 31},
    {26, TKovaraModul::kmFine, 32},
    {27, TKovaraModul::kmDinDepo, 33},
    {28, TKovaraModul::kmUAK, 34},
    {29, TKovaraModul::kmKKont, 35},
    {30, TKovaraModul::kHovantaAMenu, 200},
    {31, TKovaraModul::kHovanta, 201},
    {32, TKovaraModul::kHovantaEnt, 202},
    {33, TKovaraModul::kHovantaRap, 203},
    {34, TKovaraModul::kHovantaKul, 204},
    {35, TKovaraModul::kHovantaLog, 205},
    {36, TKovaraModul::kHovantaDov, 206},
    {37, TKovaraModul::kHovantaYar, 207},
    {38, TKovaraModul::kHovantaWorkFlow, 208},
    {39, TKovaraModul::kmHYedek2, 209},
    {40, TKovaraModul::kmHYedek3, 210},
    {41, TKovaraModul::kmHYedek4, 211},
    {42, TKovaraModul::kmHYedek5, 212},
    {43, TKovaraModul::kJelvoraAMenu, 300},
    {44, TKovaraModul::kJelvora, 301},
    {45, TKovaraModul::kJelvoraEnt, 302},
    {46, TKovaraModul::kJelvoraRap, 303},
    {47, TKovaraModul::kJelvoraKul, 304},
    {48, TKovaraModul::kJelvoraLog, 305},
    {49, TKovaraModul::kJelvoraDov, 306},
    {50, TKovaraModul::kJelvoraYar, 307},
    {51, TKovaraModul::kJHrSistem, 308},
    {52, TKovaraModul::kJHrOrg, 309},
    {53, TKovaraModul::kJHrIseAlma, 310},
    {54, TKovaraModul::kmBanka, 37},
    {55, TKovaraModul::kmDagitim, 36},
    {56, TKovaraModul::kUlvadraAMenu, 400},
    {57, TKovaraModul::kUlvadra, 401},
    {58, TKovaraModul::kUlvadraRap, 402},
    {59, TKovaraModul::kUlvadraKul, 403},
    {60, TKovaraModul::kmWorkFlow, 38},
    {61, TKovaraModul::kJHrEgitim, 311},
    {62, TKovaraModul::kJelvoraWorkFlow, 312},
    {63, TKovaraModul::kmExtend, 39},
    {64, TKovaraModul::kmTeklif, 40},
    {65, TKovaraModul::kVelqorMaster, 450},
    {66, TKovaraModul::kVelqorRapor, 451},
    {67, TKovaraModul::kVelqorKullanici, 452},
    {68, TKovaraModul::kVelqorLog, 453},
    {69, TKovaraModul::kVelqorDesign, 454},
    {70, TKovaraModul::kJHrNitelik, 313},
    {71, TKovaraModul::kmKNR, 41},
    {72, TKovaraModul::kVelqorTest, 455},
    {73, TKovaraModul::kJelvoraButce, 314},
    {74, TKovaraModul::kJHrPerformans, 315},
    {75, TKovaraModul::kmCRM, 42},
    {76, TKovaraModul::kJHRKariyer, 316},
    {77, TKovaraModul::kJelvoraDizayn, 317},
    {78, TKovaraModul::kmMakBkm, 43},
    {79, TKovaraModul::kmKPM, 45},
    {80, TKovaraModul::kmEKovara, 44},
    {81, TKovaraModul::kReserved21, 921},
    {82, TKovaraModul::kReserved22, 922},
    {83, TKovaraModul::kReserved23, 923},
    {84, TKovaraModul::kReserved24, 924},
    {85, TKovaraModul::kmOzelMod1, 994},
    {86, TKovaraModul::kmOzelMod2, 995},
    {87, TKovaraModul::kmOzelMod3, 996},
    {88, TKovaraModul::kmOzelMod4, 997},
    {89, TKovaraModul::kmOzelMod5, 998},
    {90, TKovaraModul::kmOzelMod6, 999},
    {91, TKovaraModul::kmKec, 46},
    {92, TKovaraModul::kmDisTic, 48},
    {93, TKovaraModul::kmKargo, 49},
    {94, TKovaraModul::kmBildirim, 50},
};

} // namespace

TEST(ModuleTable, EveryModuleMapsToItsCodeAndBack)
{
    // Fatal on purpose: the loop indexes ModulNumbers by ordinal, and with a shorter table it
    // would read past the end.
    ASSERT_EQ(std::size(kModulTable), KovaraModulCount);
    ASSERT_EQ(ModulNumbers.size(), KovaraModulCount);
    for (const ModulRow& row : kModulTable) {
        // Adds the ordinal to each failure message, since the checks below read the same for every
        // row.
        SCOPED_TRACE(row.Ordinal);
        EXPECT_EQ(static_cast<int>(row.Modul), row.Ordinal);
        EXPECT_EQ(ModulNumbers[static_cast<std::size_t>(row.Ordinal)], row.Code);
        EXPECT_EQ(ModulNumber(row.Modul), row.Code);
        // The way back also proves the codes unique. If two rows shared a code, the lookup could
        // return just one of their ordinals and the other row would fail.
        EXPECT_EQ(ModulIndexOf(row.Code), row.Ordinal);
    }
    EXPECT_EQ(ModulIndexOf(255), 23);
    // Compares addresses, not contents: both names must refer to one array, so that a change
    // cannot reach one and miss the other.
    EXPECT_EQ(&KovaraModulNumbers, &ModulNumbers);
}

TEST(ModuleTable, UnknownCodeRaisesWithTheCodeInTheMessage)
{
    // Every sample is first checked to be absent from the table. If a new module takes one of
    // these codes, the assertion points at the sample rather than at the lookup.
    std::set<int> known(ModulNumbers.begin(), ModulNumbers.end());
    // The samples lie in gaps between codes (2, 3, 47), just past a used code (101, 456, 1000),
    // just before one (254), and at both ends of the 16-bit range, so the cast below loses
    // nothing.
    for (const int code : {2, 3, 15, 19, 20, 23, 25, 26, 47, 101, 254, 456, 1000, -1, -32768, 32767}) {
        SCOPED_TRACE(code);
        ASSERT_EQ(known.count(code), 0u);
        try {
            ModulIndexOf(static_cast<std::int16_t>(code));
            // Reached when the lookup returns instead of raising. The failure is recorded and the
            // loop goes on to the next code.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            // The number is written in decimal with its sign, so -1 gives a message that begins
            // with "-1 ".
            EXPECT_EQ(e.Message(), QString::number(code) + QStringLiteral(" numaralı modul bulunamadı"));
            EXPECT_EQ(e.ClassName(), QStringLiteral("Exception"));
        }
    }
}

TEST(ModuleTable, ProductLineTables)
{
    EXPECT_EQ(ProgramRegKey(TKovaraProgram::kpSarnit), u"Software\\Kovara\\9.0\\Murvex");
    EXPECT_EQ(ProgramRegKey(TKovaraProgram::kpVELQOR), u"Software\\Kovara\\9.0\\KvxFile");
    // These two lines have no key, and the answer is an empty text rather than an exception. The
    // menu library differs here: kpKovara has one although its key is empty.
    EXPECT_TRUE(ProgramRegKey(TKovaraProgram::kpYedek2).isEmpty());
    EXPECT_TRUE(ProgramRegKey(TKovaraProgram::kpKovara).isEmpty());
    EXPECT_EQ(ProgramMenuTreeDll(TKovaraProgram::kpUlvadra), u"MSelvrom.dll");
    EXPECT_EQ(ProgramMenuTreeDll(TKovaraProgram::kpBresko), u"xxSelvrom.dll");
    EXPECT_EQ(ProgramMenuTreeDll(TKovaraProgram::kpKovara), u"xxSelvrom.dll");
}
