#include "controls/user_engines.h"

#include "controls/grid_helper.h"
#include "core/basis_class.h"
#include "core/message_texts.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "core/thread_contexts.h"
#include "database/sql_text_analysis.h"
#include "database/xquery.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QMutex>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvx {

namespace {

QMutex gLinkCheckLock;
TLinkTargetCheck& LinkCheck()
{
    static TLinkTargetCheck check;
    return check;
}

} // namespace

TLinkTargetCheck SetLinkTargetCheck(TLinkTargetCheck Check)
{
    QMutexLocker lock(&gLinkCheckLock);
    return std::exchange(LinkCheck(), std::move(Check));
}

// ---- TKullanPEngine -----------------------------------------------------------------------------

TKullanPEngine::TKullanPEngine(bool ARehKullanP, bool pPrepareData, bool pLookUpExUsage, bool pUseSubeKodu)
    : fDataPrepared(pPrepareData), fRehKullanP(ARehKullanP), fLookUpExUsage(pLookUpExUsage), fUseSubeKodu(pUseSubeKodu)
{
    if (pPrepareData)
        Switch(TKullanpTip::ktUser);
}

TKullanPEngine::~TKullanPEngine()
{
    ClearList();
}

void TKullanPEngine::ClearList() { FreePointerList(List); }

void TKullanPEngine::Switch(TKullanpTip pTip)
{
    ClearList();
    FTip = pTip;
    Load(pTip, QString());
}

QString TKullanPEngine::LoadSQL(TKullanpTip pTip, const QString& Condition) const
{
    TXQuery where;
    const QString restriction = where.WhereXValue();
    if (pTip == TKullanpTip::ktGroup) {
        return QStringLiteral("SELECT KULLANICI_NO,KULLANICI_ISIM,ISIM_SOYAD,GRUPKODU GRUP_KODU,SSOUSERID,null EMAIL,"
                              "null GRUP_ISIM ,null CEPTEL FROM KULLANP ") +
               NoLockHint() + QStringLiteral(" WHERE ") +
               (Condition.isEmpty() ? QString() : Condition + QStringLiteral("  AND ")) + restriction +
               QStringLiteral(" AND KULLANICI_NO<-1 ORDER BY KULLANICI_ISIM ASC ");
    }
    QString sql = QStringLiteral("SELECT ");
    sql += fRehKullanP ? QStringLiteral("KULLANICI_NO") : QStringLiteral("SSOUSERID  KULLANICI_NO");
    sql += QStringLiteral(",KULLANICI_ISIM,ISIM_SOYAD,");
    sql += fRehKullanP ? QStringLiteral("GRUP_KODU") : QStringLiteral("0  GRUP_KODU");
    sql += QStringLiteral(",SSOUSERID,");
    sql += fLookUpExUsage ? QStringLiteral("null EMAIL,null GRUP_ISIM,null CEPTEL")
                          : QStringLiteral("EMAIL,GRUP_ISIM,CEPTEL");
    sql += QStringLiteral(" FROM ") + (fRehKullanP ? QStringLiteral("REHKULLANP") : QStringLiteral("REHKULLANPALL")) +
           QStringLiteral(" ") + NoLockHint();
    sql += QStringLiteral(" WHERE 1=1");
    if (!Condition.isEmpty())
        sql += QStringLiteral(" AND ") + Condition;
    sql += fRehKullanP || fUseSubeKodu ? QStringLiteral(" AND ") + restriction : QStringLiteral(" ");
    if (!fRehKullanP) {
        sql += QStringLiteral(" group by KULLANICI_ISIM,ISIM_SOYAD,SSOUSERID");
        if (!fLookUpExUsage)
            sql += QStringLiteral(",EMAIL,GRUP_ISIM,CEPTEL");
    }
    sql += QStringLiteral(" ORDER BY KULLANICI_ISIM ASC ");
    return sql;
}

void TKullanPEngine::Load(TKullanpTip pTip, const QString& Condition)
{
    if (pTip != FTip)
        ClearList();
    TXQuery q;
    q.SetSQLText(LoadSQL(pTip, Condition));
    q.Open();
    while (q.Active() && !q.Eof()) {
        auto* u = new TKullanP;
        u->KULLANICI_NO = q.FieldByName(QStringLiteral("KULLANICI_NO"))->AsInteger();
        u->KULLANICI_ISIM = q.FieldByName(QStringLiteral("KULLANICI_ISIM"))->AsString();
        u->ISIM_SOYAD = q.FieldByName(QStringLiteral("ISIM_SOYAD"))->AsString();
        u->GRUPKODU = q.FieldByName(QStringLiteral("GRUP_KODU"))->AsString();
        u->GRUP_ISIM = q.FieldByName(QStringLiteral("GRUP_ISIM"))->AsString();
        u->EMAIL = q.FieldByName(QStringLiteral("EMAIL"))->AsString();
        u->SSOUSERID = q.FieldByName(QStringLiteral("SSOUSERID"))->AsInteger();
        u->CEPTEL = q.FieldByName(QStringLiteral("CEPTEL"))->AsString();
        List.append(u);
        q.Next();
    }
}

TKullanP* TKullanPEngine::FindUserBySSOUserId(int ASSOUserId) const
{
    for (QObject* o : List) {
        auto* u = static_cast<TKullanP*>(o);
        if (u->SSOUSERID == ASSOUserId)
            return u;
    }
    return nullptr;
}

TKullanP* TKullanPEngine::FindUserByKovaraUserName(const QString& AKovaraUserName) const
{
    for (QObject* o : List) {
        auto* u = static_cast<TKullanP*>(o);
        if (u->KULLANICI_ISIM.compare(AKovaraUserName, Qt::CaseInsensitive) == 0)
            return u;
    }
    return nullptr;
}

TKullanP* TKullanPEngine::FindUserByKovaraUserName(TKullanpTip pTip, const QString& pKovaraUserName)
{
    TKullanP* u = FindUserByKovaraUserName(pKovaraUserName);
    if (!u && !fDataPrepared) {
        Load(pTip, QStringLiteral(" KULLANICI_ISIM=") + SQLQuotedStr(pKovaraUserName));
        u = FindUserByKovaraUserName(pKovaraUserName);
    }
    return u;
}

TKullanP* TKullanPEngine::FindUserByKulNo(TKullanpTip pTip, int pKulNo)
{
    auto find = [this, pKulNo]() -> TKullanP* {
        for (QObject* o : List) {
            auto* u = static_cast<TKullanP*>(o);
            if (u->KULLANICI_NO == pKulNo)
                return u;
        }
        return nullptr;
    };
    TKullanP* u = find();
    if (!u && !fDataPrepared) {
        Load(pTip, QStringLiteral(" KULLANICI_NO=") + QString::number(pKulNo));
        u = find();
    }
    return u;
}

QList<TKullanP*> TKullanPEngine::GetUsersByGrupId(const QString& pGrupId) const
{
    QList<TKullanP*> out;
    for (QObject* o : List) {
        auto* u = static_cast<TKullanP*>(o);
        if (u->GRUPKODU.compare(pGrupId, Qt::CaseInsensitive) == 0)
            out.append(u);
    }
    return out;
}

QString TKullanPEngine::GetGrupKodById(int pGrupId) const
{
    TXQuery q;
    if (!q.RecSQL(QStringLiteral("select KULLANICI_ISIM from KULLANP where KULLANICI_NO=") +
                  SQLQuotedStr(QString::number(pGrupId))))
        return {};
    return q.FieldByName(QStringLiteral("KULLANICI_ISIM"))->AsString();
}

void TKullanPEngine::SelectAll(bool Select)
{
    for (QObject* o : List)
        static_cast<TKullanP*>(o)->SECIM = Select;
}

bool TKullanPEngine::CheckControl() const
{
    for (QObject* o : List) {
        if (static_cast<TKullanP*>(o)->SECIM)
            return true;
    }
    return false;
}

// ---- TModuleEngine --------------------------------------------------------------------------------

TModuleEngine::TModuleEngine(bool aCheckLogMapping, bool aCheckLinkDic)
{
    FillList(aCheckLogMapping, aCheckLinkDic);
}

TModuleEngine::~TModuleEngine()
{
    ClearList();
}

void TModuleEngine::ClearList() { FreePointerList(List); }

void TModuleEngine::FillList(bool CheckLogMapping, bool aCheckLinkDic)
{
    std::optional<QSet<QString>> keys;
    TLinkTargetCheck link;
    {
        QMutexLocker lock(&gLinkCheckLock);
        link = LinkCheck();
    }
    if (CheckLogMapping) {
        keys.emplace();
        TXQuery q;
        q.SetSQLText(QStringLiteral("SELECT DISTINCT MODUL_NO,PROGRAM_NO FROM KOVARALOG_MAPPING"));
        q.Open();
        while (q.Active() && !q.Eof()) {
            keys->insert(q.Field(0)->AsString() + QLatin1Char('#') + q.Field(1)->AsString());
            q.Next();
        }
    } else if (aCheckLinkDic) {
        keys = link.LinkKeys ? link.LinkKeys() : QSet<QString>();
    }
    QList<QPair<int, QString>> modules;
    {
        TXQuery q;
        q.SetSQLText(QStringLiteral("SELECT MODUL.MODUL_NO,MODUL.MODUL_AD FROM MODUL ORDER BY MODUL_NO"));
        q.Open();
        while (q.Active() && !q.Eof()) {
            modules.append({q.Field(0)->AsInteger(), TextOrDefault(q.Field(1)->AsInteger(), 0, QString())});
            q.Next();
        }
    }
    for (const auto& [module, moduleName] : modules) {
        TXQuery q;
        q.SetSQLText(QStringLiteral("SELECT * FROM PROGRAM WHERE MODUL_NO=") + QString::number(module) +
                     QStringLiteral(" ORDER BY PROGRAM_NO"));
        q.Open();
        while (q.Active() && !q.Eof()) {
            const int program = q.FieldByName(QStringLiteral("PROGRAM_NO"))->AsInteger();
            const QString key = QString::number(module) + QLatin1Char('#') + QString::number(program);
            bool keep = !keys || keys->contains(key);
            if (keep && keys && aCheckLinkDic)
                keep = link.HasLookupDefinition && link.HasLookupDefinition(module, program);
            if (keep) {
                auto* item = new TWidgetRights;
                item->ModNo = module;
                item->ModName = moduleName;
                item->ProgNo = program;
                item->ProgName = TextOrDefault(q.FieldByName(QStringLiteral("PROGRAM_AD"))->AsInteger(), 0, QString());
                List.append(item);
                PrognameDictionary.insert(key, item->ProgName);
            }
            q.Next();
        }
    }
}

void TModuleEngine::SelectAll(bool Select)
{
    for (int i = 0; i < List.size(); ++i)
        SelectRow(Select, i);
}

void TModuleEngine::SelectRow(bool Select, int Index)
{
    if (Index < 0 || Index >= List.size())
        return;
    TWidgetRights* r = Item(Index);
    r->Kayit = r->Silme = r->Duzeltme = r->Operasyon = Select;
}

void TModuleEngine::SelectCol(bool Select, const QString& PropName)
{
    bool TWidgetRights::*flag = nullptr;
    if (PropName == QLatin1String("Kayit"))
        flag = &TWidgetRights::Kayit;
    else if (PropName == QLatin1String("Silme"))
        flag = &TWidgetRights::Silme;
    else if (PropName == QLatin1String("Duzeltme"))
        flag = &TWidgetRights::Duzeltme;
    else if (PropName == QLatin1String("Operasyon"))
        flag = &TWidgetRights::Operasyon;
    if (!flag)
        return;
    for (QObject* o : List)
        static_cast<TWidgetRights*>(o)->*flag = Select;
}

bool TModuleEngine::CheckControl() const
{
    for (QObject* o : List) {
        const auto* r = static_cast<TWidgetRights*>(o);
        if (r->Kayit || r->Silme || r->Duzeltme || r->Operasyon)
            return true;
    }
    return false;
}

// ---- TfrmLookupUserEx -------------------------------------------------------------------------------

TfrmLookupUserEx::TfrmLookupUserEx(bool pUseSubeKodu) : TKvxForm(nullptr, -1, -1), fUseSubeKodu(pUseSubeKodu)
{
    setObjectName(QStringLiteral("frmLookupUserEx"));
    setProperty("Tag", -591);
    SetCaption(QStringLiteral("Kullanıcı Rehberi "));
    resize(565, 381);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    grdUsers = new TKovaraCxGrid(this);
    grdUsers->setObjectName(QStringLiteral("grdUsers"));
    grdUsersKovaraCxGridListView1 = grdUsers->UseView<TKovaraCxGridListView>();
    grdUsersKovaraCxGridListView1->setObjectName(QStringLiteral("grdUsersKovaraCxGridListView1"));
    TKovaraCxGridListView* view = grdUsersKovaraCxGridListView1;
    view->MultiSelect = true;
    view->RowIndicator = true;
    view->GroupByBox = false;
    // The four columns fill the window's width, without a scroll bar.
    view->ColumnAutoWidth = true;
    struct TCol {
        const char* Name;
        int Width;
        const char* Prop;
        TKovara_GridColumType Type;
        bool Edit;
        int Number, Module;
        const char* Design;
    };
    const TCol cols[] = {
        {"grdUsersKovaraCxGridListView1Secim", 43, "SECIM", TKovara_GridColumType::CtypeBoolean, true, 5589, 0, "Seç"},
        {"grdUsersKovaraCxGridListView1KulNo", 99, "SSOUSERID", TKovara_GridColumType::CtypeInt, false, -531, -1,
         "Kullanıcı No"},
        {"grdUsersKovaraCxGridListView1KulAd", 175, "KULLANICI_ISIM", TKovara_GridColumType::CtypeString, false, -580, -1,
         "Kullanıcı Adı"},
        {"grdUsersKovaraCxGridListView1AdSoyad", 245, "ISIM_SOYAD", TKovara_GridColumType::CtypeString, false, 4850, 1,
         "Adı Soyadı"},
    };
    for (const TCol& c : cols) {
        TKovaraCxGridColumn* column = view->CreateColumn();
        column->Name = QLatin1String(c.Name);
        column->Width = c.Width;
        column->Caption = TextOrDefault(c.Number, c.Module, QString::fromUtf8(c.Design));
        column->KovaraOptions().DataPropName = QLatin1String(c.Prop);
        column->KovaraOptions().GridColumnType = c.Type;
        column->KovaraOptions().EnableEditing = c.Edit;
    }
    view->OptionsChanged();
    layout->addWidget(grdUsers, 1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("pnlBottom"));
    bottom->setFixedHeight(37);
    auto* bar = new QHBoxLayout(bottom);
    bar->setContentsMargins(6, 4, 6, 4);
    bar->addStretch(1);
    auto* btnOk = new QPushButton(TextOrDefault(-23, -1, QStringLiteral("Tamam")), bottom);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setFixedSize(115, 25);
    bar->addWidget(btnOk);
    layout->addWidget(bottom);
    connect(btnOk, &QPushButton::clicked, this, [this] { OkClick(); });

    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* all = popup->addAction(TextOrDefault(-3717, -1, QStringLiteral("Tümünü Seç")));
    all->setObjectName(QStringLiteral("mnSe1"));
    connect(all, &QAction::triggered, this, [this] { SelectAll(true); });
    QAction* none = popup->addAction(TextOrDefault(-5953, -1, QStringLiteral("Tümünü Kaldır")));
    none->setObjectName(QStringLiteral("mnKaldr1"));
    connect(none, &QAction::triggered, this, [this] { SelectAll(false); });
    grdUsers->SetPopupMenu(popup);

    fKullanpEngine = std::make_unique<TKullanPEngine>(false, true, true, fUseSubeKodu);
    grdUsers->Loaded();
    view->BindToList(&fKullanpEngine->List);
}

TfrmLookupUserEx::~TfrmLookupUserEx()
{
    grdUsersKovaraCxGridListView1->BindToList(nullptr);
}

void TfrmLookupUserEx::SelectAll(bool Select)
{
    fKullanpEngine->SelectAll(Select);
    grdUsersKovaraCxGridListView1->ApplyChanges();
}

void TfrmLookupUserEx::OkClick()
{
    SetModalResult(1);
}

std::optional<TfrmLookupUserEx::TUsers> TfrmLookupUserEx::ShowLookupUserExt(const QList<int>* RSelectedList,
                                                                           bool pUseSubeKodu)
{
    std::unique_ptr<TfrmLookupUserEx> form(TBasisKvxForm::CreateForm<TfrmLookupUserEx>(pUseSubeKodu));
    TKullanPEngine& engine = *form->fKullanpEngine;
    if (RSelectedList) {
        for (QObject* o : engine.List) {
            auto* u = static_cast<TKullanP*>(o);
            if (RSelectedList->contains(u->SSOUSERID))
                u->SECIM = true;
        }
        form->grdUsersKovaraCxGridListView1->ApplyChanges();
    }
    if (form->ShowModal() != 1)
        return std::nullopt;
    TUsers users;
    TObjectList kept;
    for (QObject* o : engine.List) {
        auto* u = static_cast<TKullanP*>(o);
        if (u->SECIM)
            users.emplace_back(u);
        else
            kept.append(u);
    }
    form->grdUsersKovaraCxGridListView1->BindToList(nullptr);
    engine.List = kept;
    return users;
}

} // namespace kvx
