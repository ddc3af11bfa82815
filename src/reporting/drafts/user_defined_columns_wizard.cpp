#include "reporting/drafts/user_defined_columns_wizard.h"

#include "core/routine_helpers.h"
#include "core/ui_dll_calls.h"
#include "database/xquery.h"
#include "forms/form_components.h"
#include "reporting/drafts/draft_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kvx::reporting {

namespace {

QString WizardText(int Number, const char* Design)
{
    const QString t = DraftText(Number);
    return t.isEmpty() ? QString::fromUtf8(Design) : t;
}

QComboBox* Combo(QWidget* Parent, const char* Name, const QStringList& Items)
{
    auto* c = new QComboBox(Parent);
    c->setObjectName(QString::fromLatin1(Name));
    for (int i = 0; i < Items.size(); ++i)
        c->addItem(Items[i], i);
    return c;
}

QStringList ColumnItems()
{
    QStringList items;
    for (int i = 0; i <= 256; ++i)
        items << ColumnDescription(i);
    return items;
}

// A label whose text the base form takes from its Tag; Design until then.
QLabel* TaggedLabel(QWidget* Parent, const char* Name, int Tag, const char* Design)
{
    auto* l = new QLabel(QString::fromUtf8(Design), Parent);
    l->setObjectName(QString::fromLatin1(Name));
    SetComponentTag(l, Tag);
    return l;
}

QLineEdit* Edit(QWidget* Parent, const char* Name)
{
    auto* e = new QLineEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    return e;
}

int ValueOf(const QComboBox* c) { return c->currentData().toInt(); }
void SelectValue(QComboBox* c, int v) { c->setCurrentIndex(std::max(0, c->findData(v))); }

const QString kColors[] = {QStringLiteral("000000"), QStringLiteral("FF0000"), QStringLiteral("0000FF"),
                           QStringLiteral("008000"), QStringLiteral("800080"), QStringLiteral("FF8000")};

} // namespace

TfrmRaporUserDefinedColumnsWizard::TfrmRaporUserDefinedColumnsWizard(TUserDefinedReportFieldsManager& Manager)
    : TBasisKvxForm(nullptr, -1, -1), FManager(Manager)
{
    setObjectName(QStringLiteral("frmRaporUserDefinedColumnsWizard"));
    setWindowTitle(QStringLiteral("Kullanıcı Tanımlı Kolonlar"));
    SetComponentTag(this, -7206);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));

    const QStringList operands{WizardText(1230, "Eşit"), WizardText(4214, "Eşit Değil")};
    BuildKeyPage(operands);
    BuildQueryPage();
    BuildResultPage(operands);
    SetUpListGrids();
    BuildButtons();
    CopyManagerLists();
    ConnectControls();
    PageChanged(0);
    NewResultField();
    NewKeyField();
    RefreshGrids();
}

// The key page: which column of the report is looked up, and how.
void TfrmRaporUserDefinedColumnsWizard::BuildKeyPage(const QStringList& operands)
{
    auto* keyPage = new QWidget;
    keyPage->setObjectName(QStringLiteral("TabSorguAnahtar"));
    cbSorgudaKulKol = Combo(keyPage, "cbSorgudaKulKol", ColumnItems());
    cbDegerTip = Combo(keyPage, "cbDegerTip", {WizardText(7190, "Hücre Değeri"), WizardText(7191, "Yukarıdan Taşınan")});
    neSearchValue0 = Edit(keyPage, "neSearchValue0");
    cbValue0 = Combo(keyPage, "cbValue0", operands);
    cbCallBackValue = Combo(keyPage, "cbCallBackValue", ColumnItems());
    btnnewAnahtar = new QPushButton(QStringLiteral("+"), keyPage);
    btnnewAnahtar->setObjectName(QStringLiteral("btnnewAnahtar"));
    cxGridAnahtar = new QTableWidget(0, 5, keyPage);
    cxGridAnahtar->setObjectName(QStringLiteral("cxGridAnahtar"));
    cxGridAnahtar->setColumnHidden(2, true);
    lblSorgudaKulKol = TaggedLabel(keyPage, "lblSorgudaKulKol", -7181, "Sorguda Kullanılcak Kolon");
    lblDegerTip = TaggedLabel(keyPage, "lblDegerTip", -7182, "Değerleme Tipi");
    lblSearchValue = TaggedLabel(keyPage, "lblSearchValue", -7183, "Aranacak Değer");
    lblCallBackValue = TaggedLabel(keyPage, "lblCallBackValue", -7184, "Dödürülecek Değer Kolonu");
    auto* search = new QHBoxLayout;
    search->addWidget(neSearchValue0, 1);
    search->addWidget(cbValue0);
    auto* keyForm = new QFormLayout;
    keyForm->addRow(lblSorgudaKulKol, cbSorgudaKulKol);
    keyForm->addRow(lblDegerTip, cbDegerTip);
    keyForm->addRow(lblSearchValue, search);
    keyForm->addRow(lblCallBackValue, cbCallBackValue);
    keyForm->addRow(QString(), btnnewAnahtar);
    auto* keyLayout = new QVBoxLayout(keyPage);
    keyLayout->addLayout(keyForm);
    keyLayout->addWidget(cxGridAnahtar, 1);
    PageControl->addTab(keyPage, QStringLiteral("Sorgu Anahtarları"));
    SetComponentTag(keyPage, -7180);
}

// The query page: the statement that gives the columns' values.
void TfrmRaporUserDefinedColumnsWizard::BuildQueryPage()
{
    auto* queryPage = new QWidget;
    queryPage->setObjectName(QStringLiteral("TabKolonSorgu"));
    MemoSQL = new QPlainTextEdit(queryPage);
    MemoSQL->setObjectName(QStringLiteral("MemoSQL"));
    // The sample joins a key column by the name the key table gives it on
    // this database (#ANAHTAR1 on SQL Server, XANAHTAR1 elsewhere).
    auto* sample = new QLabel(QStringLiteral("-- Örnek sorgu:\nSELECT B.* FROM TBLANAHTARSAHALAR A\n"
                                             "LEFT OUTER JOIN <KULLANILACAK ÖZEL TABLO> B ON (B.CARI_KOD = A.%1ANAHTAR1)")
                                  .arg(TUserDefinedReportFieldsManager::ColumnPrefix()),
                              queryPage);
    sample->setObjectName(QStringLiteral("StaticText1"));
    // Statements read best in a fixed-width face, fitted to the pixel grid so
    // that a capital's marks ("Örnek") stay distinct at a small size.
    QFont statements = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    statements.setHintingPreference(QFont::PreferFullHinting);
    MemoSQL->setFont(statements);
    sample->setFont(statements);
    auto* queryLayout = new QVBoxLayout(queryPage);
    queryLayout->addWidget(MemoSQL, 1);
    queryLayout->addWidget(sample);
    PageControl->addTab(queryPage, QStringLiteral("Kolon Sorgusu"));
    SetComponentTag(queryPage, -7185);
}

// The result page: each new column, its caption, type and look.
void TfrmRaporUserDefinedColumnsWizard::BuildResultPage(const QStringList& operands)
{
    auto* resultPage = new QWidget;
    resultPage->setObjectName(QStringLiteral("TabKolonTanim"));
    edSorguSaha = Edit(resultPage, "edSorguSaha");
    edColCaption = Edit(resultPage, "edColCaption");
    static const char* kdsNames[] = {"Yok", "Miktar", "Oran", "Tutar", "Döviz Tutar", "Firma Döviz Tutar", "Fiyat", "Kur",
                                     "Döviz Fiyat"};
    QStringList kds;
    for (int i = 0; i < 9; ++i) {
        TResultField f;
        f.SetKDSType(static_cast<TKDSType>(i));
        const QString d = f.KDSTypeDesc();
        kds << (d.isEmpty() ? QString::fromUtf8(kdsNames[i]) : d);
    }
    cbKdsType = Combo(resultPage, "cbKdsType", kds);
    chkBold = new QCheckBox(QStringLiteral("Kalın"), resultPage);
    chkBold->setObjectName(QStringLiteral("chkBold"));
    SetComponentTag(chkBold, -4128);
    chkItalic = new QCheckBox(QStringLiteral("Italic"), resultPage);
    chkItalic->setObjectName(QStringLiteral("chkItalic"));
    SetComponentTag(chkItalic, -4176);
    cbColor = new QComboBox(resultPage);
    cbColor->setObjectName(QStringLiteral("cbColor"));
    for (const QString& c : kColors) {
        QPixmap swatch(14, 14);
        swatch.fill(QColor(u'#' + c));
        cbColor->addItem(QIcon(swatch), c, c);
    }
    chkBasimRule = new QCheckBox(QStringLiteral("Basım Kuralı"), resultPage);
    chkBasimRule->setObjectName(QStringLiteral("chkBasimRule"));
    SetComponentTag(chkBasimRule, -7193);
    BuildPrintRules(resultPage, operands);
    btnNewResultField = new QPushButton(QStringLiteral("+"), resultPage);
    btnNewResultField->setObjectName(QStringLiteral("btnNewResultField"));
    lblSorguSaha = TaggedLabel(resultPage, "lblSorguSaha", -7194, "Sorgu Saha Adı");
    lblColCaption = TaggedLabel(resultPage, "lblColCaption", -7133, "Kolon Başlığı");
    lblKdsType = TaggedLabel(resultPage, "lblKdsType", -2151, "Veri KDS Tipi");
    cxGridCol = new QTableWidget(0, 4, resultPage);
    cxGridCol->setObjectName(QStringLiteral("cxGridCol"));
    auto* style = new QHBoxLayout;
    style->addWidget(chkBold);
    style->addWidget(chkItalic);
    style->addWidget(cbColor);
    style->addWidget(chkBasimRule);
    style->addStretch();
    auto* resultForm = new QFormLayout;
    resultForm->addRow(lblSorguSaha, edSorguSaha);
    resultForm->addRow(lblColCaption, edColCaption);
    resultForm->addRow(lblKdsType, cbKdsType);
    resultForm->addRow(QString(), style);
    resultForm->addRow(GrpBasimRule);
    resultForm->addRow(QString(), btnNewResultField);
    auto* resultLayout = new QVBoxLayout(resultPage);
    resultLayout->addLayout(resultForm);
    resultLayout->addWidget(cxGridCol, 1);
    PageControl->addTab(resultPage, QStringLiteral("Kolon Tanımı"));
    SetComponentTag(resultPage, -7186);
}

// The result page's print rules: when a column's title and data are printed.
void TfrmRaporUserDefinedColumnsWizard::BuildPrintRules(QWidget* resultPage, const QStringList& operands)
{
    GrpBasimRule = new QGroupBox(resultPage);
    GrpBasimRule->setObjectName(QStringLiteral("GrpBasimRule"));
    const QStringList ruleOperands{operands[0], operands[1], QStringLiteral("Benzer")};
    cbBaslikRuleCol = Combo(GrpBasimRule, "cbBaslikRuleCol", ColumnItems());
    cbBaslikRuleOperand = Combo(GrpBasimRule, "cbBaslikRuleOperand", ruleOperands);
    edKolonBaslikBasValue = Edit(GrpBasimRule, "edKolonBaslikBasValue");
    cbDataRuleCol = Combo(GrpBasimRule, "cbDataRuleCol", ColumnItems());
    cbDataRuleOperand = Combo(GrpBasimRule, "cbDataRuleOperand", ruleOperands);
    edDataRuleValue = Edit(GrpBasimRule, "edDataRuleValue");
    auto* rules = new QFormLayout(GrpBasimRule);
    auto ruleRow = [&](QComboBox* col, QComboBox* op, QLineEdit* value) {
        auto* row = new QHBoxLayout;
        row->addWidget(col);
        row->addWidget(op);
        row->addWidget(value, 1);
        return row;
    };
    QLabel* captionRule = TaggedLabel(GrpBasimRule, "lblBaslikRule", -7195, "Balşık Basım Kuralı");
    QLabel* dataRule = TaggedLabel(GrpBasimRule, "lblDataRule", -7196, "Veri Basım Kuralı");
    rules->addRow(captionRule, ruleRow(cbBaslikRuleCol, cbBaslikRuleOperand, edKolonBaslikBasValue));
    rules->addRow(dataRule, ruleRow(cbDataRuleCol, cbDataRuleOperand, edDataRuleValue));
}

void TfrmRaporUserDefinedColumnsWizard::SetUpListGrids()
{
    CopyLabelsToGridCaptions();
    for (QTableWidget* grid : {cxGridAnahtar, cxGridCol}) {
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->horizontalHeader()->setStretchLastSection(true);
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        grid->verticalHeader()->hide();
    }
}

void TfrmRaporUserDefinedColumnsWizard::BuildButtons()
{
    btnBack = new QPushButton(this);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnNext = new QPushButton(this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl, 1);
    layout->addLayout(buttons);
    resize(760, 560);
}

void TfrmRaporUserDefinedColumnsWizard::CopyManagerLists()
{
    // The lists are edited as copies: a cancelled wizard leaves the manager as it was.
    for (const auto& k : FManager.UserDefinedKeyFieldList()) {
        FOwnedKeys.push_back(TUserDefinedKeyField::Deserialize(k->Serialize()));
        fUserDefinedKeyFieldUIList.push_back(FOwnedKeys.back().get());
    }
    for (const auto& r : FManager.ResultFields()) {
        FOwnedResults.push_back(TResultField::Deserialize(r->Serialize()));
        fUserDefinedColResultList.push_back(FOwnedResults.back().get());
    }
    MemoSQL->setPlainText(FManager.QueryText().trimmed());
}

void TfrmRaporUserDefinedColumnsWizard::ConnectControls()
{
    connect(PageControl, &QTabWidget::currentChanged, this, &TfrmRaporUserDefinedColumnsWizard::PageChanged);
    connect(btnBack, &QPushButton::clicked, this, &TfrmRaporUserDefinedColumnsWizard::BackClicked);
    connect(btnNext, &QPushButton::clicked, this, &TfrmRaporUserDefinedColumnsWizard::NextClicked);
    connect(btnnewAnahtar, &QPushButton::clicked, this, &TfrmRaporUserDefinedColumnsWizard::CommitKeyField);
    connect(btnNewResultField, &QPushButton::clicked, this, &TfrmRaporUserDefinedColumnsWizard::CommitResultField);
    connect(cbDegerTip, &QComboBox::currentIndexChanged, this, &TfrmRaporUserDefinedColumnsWizard::UpdateControlStates);
    connect(chkBasimRule, &QCheckBox::toggled, this, &TfrmRaporUserDefinedColumnsWizard::UpdateControlStates);
    connect(cxGridCol, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0 && row < int(fUserDefinedColResultList.size())) {
            FCurrrentResultField = fUserDefinedColResultList[size_t(row)];
            ShowResultField(*FCurrrentResultField);
        }
    });
    connect(cxGridAnahtar, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0 && row < int(fUserDefinedKeyFieldUIList.size()))
            FCurrrentUserDefinedKeyField = fUserDefinedKeyFieldUIList[size_t(row)];
    });
}

TfrmRaporUserDefinedColumnsWizard::~TfrmRaporUserDefinedColumnsWizard() = default;

void TfrmRaporUserDefinedColumnsWizard::AfterDoCreate() { CopyLabelsToGridCaptions(); }

void TfrmRaporUserDefinedColumnsWizard::CopyLabelsToGridCaptions()
{
    cxGridAnahtar->setHorizontalHeaderLabels(
        {lblSorgudaKulKol->text(), lblDegerTip->text(), QString(), lblSearchValue->text(), lblCallBackValue->text()});
    cxGridCol->setHorizontalHeaderLabels({lblSorguSaha->text(), lblColCaption->text(), lblKdsType->text(), chkBasimRule->text()});
}

void TfrmRaporUserDefinedColumnsWizard::PageChanged(int Index)
{
    btnBack->setVisible(Index != 2);
    switch (Index) {
    case 0:
        btnBack->setText(WizardText(7178, "Temizle"));
        btnNext->setText(WizardText(6245, "İleri"));
        break;
    case 1:
        btnBack->setText(WizardText(7179, "Anahtar Ekle"));
        btnNext->setText(WizardText(6245, "İleri"));
        break;
    default: btnNext->setText(WizardText(364, "Kaydet")); break;
    }
}

void TfrmRaporUserDefinedColumnsWizard::BackClicked()
{
    if (PageControl->currentIndex() == 0) {
        ClearAll(true);
        return;
    }
    // The query page: the next key (by its number) is added to the query.
    if (!fUserDefinedKeyFieldUIList.empty()) {
        const int row = std::max(0, cxGridAnahtar->currentRow());
        const TUserDefinedKeyField* k = fUserDefinedKeyFieldUIList[size_t(std::min<int>(row, int(fUserDefinedKeyFieldUIList.size()) - 1))];
        MemoSQL->appendPlainText(TUserDefinedReportFieldsManager::ColumnPrefix() + QStringLiteral("Anahtar")
                                 + QString::number(k->Id()));
    }
}

void TfrmRaporUserDefinedColumnsWizard::NextClicked()
{
    if (PageControl->currentIndex() < 2)
        PageControl->setCurrentIndex(PageControl->currentIndex() + 1);
    else if (Save())
        SetModalResult(1);
}

void TfrmRaporUserDefinedColumnsWizard::ClearAll(bool Ask)
{
    if (Ask && ShowMesaj(DraftText(1398), 1) != 6)
        return;
    fUserDefinedKeyFieldUIList.clear();
    fUserDefinedColResultList.clear();
    FManager.SetQueryText(QString());
    MemoSQL->clear();
    RefreshGrids();
    if (FManager.OnDeleteItem)
        FManager.OnDeleteItem(&FManager);
    NewKeyField();
}

void TfrmRaporUserDefinedColumnsWizard::NewKeyField()
{
    FOwnedKeys.push_back(std::make_unique<TUserDefinedKeyField>());
    FCurrrentUserDefinedKeyField = FOwnedKeys.back().get();
    for (QComboBox* c : {cbSorgudaKulKol, cbCallBackValue, cbDegerTip, cbValue0})
        c->setCurrentIndex(0);
    neSearchValue0->clear();
    cbSorgudaKulKol->setFocus();
    UpdateControlStates();
}

void TfrmRaporUserDefinedColumnsWizard::NewResultField()
{
    FOwnedResults.push_back(std::make_unique<TResultField>());
    FCurrrentResultField = FOwnedResults.back().get();
    ShowResultField(*FCurrrentResultField);
    edSorguSaha->setFocus();
}

void TfrmRaporUserDefinedColumnsWizard::ShowResultField(const TResultField& F)
{
    edSorguSaha->setText(F.FieldName());
    edColCaption->setText(F.Caption());
    SelectValue(cbKdsType, static_cast<int>(F.KDSType()));
    chkBold->setChecked(F.Bold());
    chkItalic->setChecked(F.Italic());
    const int color = cbColor->findData(F.Color().toUpper());
    if (color < 0)
        cbColor->addItem(F.Color().toUpper(), F.Color().toUpper());
    cbColor->setCurrentIndex(std::max(0, cbColor->findData(F.Color().toUpper())));
    chkBasimRule->setChecked(F.Rule());
    SelectValue(cbBaslikRuleCol, F.CaptionRule().Column());
    SelectValue(cbBaslikRuleOperand, static_cast<int>(F.CaptionRule().Operand()));
    edKolonBaslikBasValue->setText(F.CaptionRule().Value());
    SelectValue(cbDataRuleCol, F.DataRule().Column());
    SelectValue(cbDataRuleOperand, static_cast<int>(F.DataRule().Operand()));
    edDataRuleValue->setText(F.DataRule().Value());
    UpdateControlStates();
}

void TfrmRaporUserDefinedColumnsWizard::UpdateControlStates()
{
    GrpBasimRule->setEnabled(chkBasimRule->isChecked());
    const bool upForward = cbDegerTip->currentIndex() == 1;
    for (QWidget* w : std::initializer_list<QWidget*>{lblCallBackValue, cbCallBackValue, cbValue0, neSearchValue0})
        w->setEnabled(upForward);
    if (!upForward) {
        neSearchValue0->clear();
        cbValue0->setCurrentIndex(0);
    }
}

void TfrmRaporUserDefinedColumnsWizard::CommitKeyField()
{
    TUserDefinedKeyField& k = *FCurrrentUserDefinedKeyField;
    k.SetColumnUsedQuery(ValueOf(cbSorgudaKulKol));
    k.SetReturnValueColumn(ValueOf(cbCallBackValue));
    k.SetValuationType(static_cast<TValuationType>(ValueOf(cbDegerTip)));
    k.SetSearchValue(neSearchValue0->text());
    k.SetSearchOperand(static_cast<TRuleOperand>(ValueOf(cbValue0)));
    if (k.ColumnUsedQuery() <= 0) {
        cbSorgudaKulKol->setFocus();
        return;
    }
    if (k.Id() == -1 && fUserDefinedKeyFieldUIList.size() < size_t(TUserDefinedReportFieldsManager::kMaxKeyFields)) {
        k.SetId(int(fUserDefinedKeyFieldUIList.size()) + 1);
        fUserDefinedKeyFieldUIList.push_back(&k);
    }
    RefreshGrids();
    NewKeyField();
}

void TfrmRaporUserDefinedColumnsWizard::CommitResultField()
{
    TResultField& f = *FCurrrentResultField;
    f.SetBold(chkBold->isChecked());
    f.SetCaption(edColCaption->text().trimmed());
    f.SetColor(cbColor->currentData().toString());
    f.SetFieldName(edSorguSaha->text().trimmed());
    f.SetItalic(chkItalic->isChecked());
    f.SetKDSType(static_cast<TKDSType>(ValueOf(cbKdsType)));
    f.SetRule(chkBasimRule->isChecked());
    auto read = [&](TDefinedColumnsRule& r, QComboBox* col, QComboBox* op, QLineEdit* value) {
        const bool on = f.Rule();
        r.SetOperand(on ? static_cast<TRuleOperand>(ValueOf(op)) : TRuleOperand::rEqual);
        r.SetValue(on ? value->text().trimmed() : QString());
        r.SetColumn(on ? ValueOf(col) : 0);
    };
    read(f.CaptionRule(), cbBaslikRuleCol, cbBaslikRuleOperand, edKolonBaslikBasValue);
    read(f.DataRule(), cbDataRuleCol, cbDataRuleOperand, edDataRuleValue);
    if (f.FieldName().isEmpty()) {
        edSorguSaha->setFocus();
        return;
    }
    if (f.Id() == -1) {
        f.SetId(int(fUserDefinedColResultList.size()));
        fUserDefinedColResultList.push_back(&f);
    }
    RefreshGrids();
    NewResultField();
}

void TfrmRaporUserDefinedColumnsWizard::RefreshGrids()
{
    const QSignalBlocker keys(cxGridAnahtar), results(cxGridCol);
    cxGridAnahtar->setRowCount(int(fUserDefinedKeyFieldUIList.size()));
    for (int i = 0; i < int(fUserDefinedKeyFieldUIList.size()); ++i) {
        const TUserDefinedKeyField* k = fUserDefinedKeyFieldUIList[size_t(i)];
        // The combos hold the captions (with their design texts when a text is missing).
        const QStringList cells{k->ColumnUsedQueryDesc(), cbDegerTip->itemText(static_cast<int>(k->ValuationType())),
                                cbValue0->itemText(static_cast<int>(k->SearchOperand())), k->SearchValue(),
                                k->ReturnValueColumnDesc()};
        for (int c = 0; c < cells.size(); ++c)
            cxGridAnahtar->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    cxGridCol->setRowCount(int(fUserDefinedColResultList.size()));
    for (int i = 0; i < int(fUserDefinedColResultList.size()); ++i) {
        const TResultField* f = fUserDefinedColResultList[size_t(i)];
        const QStringList cells{f->FieldName(), f->Caption(), cbKdsType->itemText(static_cast<int>(f->KDSType())),
                                f->Rule() ? QStringLiteral("✓") : QString()};
        for (int c = 0; c < cells.size(); ++c)
            cxGridCol->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
}

bool TfrmRaporUserDefinedColumnsWizard::Refuse(const QString& Message, int Page)
{
    FLastMessage = Message;
    ShowMesaj(Message, 32);
    PageControl->setCurrentIndex(Page);
    return false;
}

bool TfrmRaporUserDefinedColumnsWizard::Save()
{
    FLastMessage.clear();
    const QString query = MemoSQL->toPlainText().trimmed();
    int upForward = 0;
    for (const TUserDefinedKeyField* k : fUserDefinedKeyFieldUIList)
        upForward += k->ValuationType() == TValuationType::vUpForward;
    // Checked on the edited lists first: the manager changes only when they pass.
    if (fUserDefinedKeyFieldUIList.size() > size_t(TUserDefinedReportFieldsManager::kMaxKeyFields))
        return Refuse(QStringLiteral("%1 10 %2 ").arg(DraftText(7210), DraftText(713)), 0);
    if (upForward >= 4)
        return Refuse(QStringLiteral("%1 3 %2 ").arg(DraftText(7208), DraftText(713)), 0);
    if (!QLocale().toUpper(query).contains(QStringLiteral("FROM TBLANAHTARSAHALAR A")))
        return Refuse(DraftText(7211), 1);
    TUserDefinedReportFieldsManager probe;
    probe.SetQueryText(query);
    if (!probe.ValidateSql())
        return Refuse(DraftText(7209), 1);
    if (const std::unique_ptr<TXQuery> q = probe.GetDataQuery()) {
        for (const TResultField* f : fUserDefinedColResultList) {
            if (!q->FindField(f->FieldName()))
                return Refuse(QStringLiteral("Tanımlanan sorgu saha adı [ ") + f->FieldName()
                                  + QStringLiteral(" ] kolon sorgu tanımında bulunmamaktadır."),
                              2);
        }
    }
    FManager.ClearItems();
    for (const TUserDefinedKeyField* k : fUserDefinedKeyFieldUIList)
        FManager.UserDefinedKeyFieldList().push_back(TUserDefinedKeyField::Deserialize(k->Serialize()));
    for (const TResultField* f : fUserDefinedColResultList)
        FManager.ResultFields().push_back(TResultField::Deserialize(f->Serialize()));
    FManager.SetQueryText(query);
    if (FManager.OnSaveItem)
        FManager.OnSaveItem(&FManager);
    return true;
}

bool TUserDefinedReportFieldsManager::ShowWizard()
{
    const std::unique_ptr<TfrmRaporUserDefinedColumnsWizard> wizard(
        TBasisKvxForm::CreateForm<TfrmRaporUserDefinedColumnsWizard>(*this));
    return wizard->ShowModal() == 1;
}

} // namespace kvx::reporting
