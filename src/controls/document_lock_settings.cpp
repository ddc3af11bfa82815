#include "controls/document_lock_settings.h"

#include "core/basis_class.h"
#include "core/message_texts.h"
#include "core/routine_helpers.h"
#include "core/sql_dialect.h"
#include "database/sql_text_analysis.h"
#include "database/transaction_guard.h"
#include "database/xquery.h"
#include "forms/document_lock.h"

#include "controls/kvx_button.h"
#include "core/module_table.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QRadioButton>
#include <QSet>
#include <QVBoxLayout>

namespace kvx {

namespace {

QString Num(std::int64_t V) { return QString::number(V); }

TBasisClass& LockSession() { return RequireSession(QStringLiteral("document lock settings")); }

} // namespace

// ---- TYetkiliKullanici --------------------------------------------------------------------

TYetkiliKullanici::TYetkiliKullanici(const TKullanP& User)
{
    SECIM = User.SECIM;
    KULLANICI_ISIM = User.KULLANICI_ISIM;
    KULLANICI_NO = User.KULLANICI_NO;
    ISIM_SOYAD = User.ISIM_SOYAD;
    GRUPKODU = User.GRUPKODU;
    SSOUSERID = User.SSOUSERID;
    GRUP_ISIM = User.GRUP_ISIM;
    EMAIL = User.EMAIL;
    CEPTEL = User.CEPTEL;
    SecimOrg = SECIM;
}

QVariant TYetkiliKullanici::YetkiTarihiValue() const
{
    return YetkiTarihi.Value() > 2.0 ? QVariant(YetkiTarihi.ToDateTime()) : QVariant();
}

void TYetkiliKullanici::SaveToDB(std::int32_t pLockedDataMasId)
{
    TTableRowWriter w(QStringLiteral("LOCKEDDATAYETKILILER"), QStringLiteral("TBLLOCKEDDATAYETKILILER_SEQ"),
                      QStringLiteral("INCKEYNO"),
                      IncKeyNo > 0 ? QStringLiteral("SELECT * FROM LOCKEDDATAYETKILILER WHERE INCKEYNO = ") + Num(IncKeyNo)
                                   : QStringLiteral("SELECT * FROM LOCKEDDATAYETKILILER WHERE 1 = 2"));
    w.Set("LOCKEDDATAMAS_ID", pLockedDataMasId);
    w.Set("YETKILI_KULLANICI_NO", KULLANICI_NO);
    if (const std::int32_t id = w.Post(); id > 0)
        IncKeyNo = id;
}

void TYetkiliKullanici::DeleteFromDB()
{
    TXQuery q(nullptr);
    q.SetRightChecking(false);
    q.Execute(QStringLiteral("DELETE FROM LOCKEDDATAYETKILILER WHERE INCKEYNO=") + Num(IncKeyNo));
    IncKeyNo = 0;
}

// ---- TBelgeKilitlemeAyarlarEngine -----------------------------------------------------------

TBelgeKilitlemeAyarlarEngine::TBelgeKilitlemeAyarlarEngine(const QString& pKeyData, std::int16_t prmKvxMdlNo,
                                                           std::int16_t prmKvxPrgNo, bool pPrepareEngine)
    : KeyData(pKeyData), FModulNo(prmKvxMdlNo), FProgramNo(prmKvxPrgNo),
      FUsers(std::make_unique<TKullanPEngine>(true, true, false, false))
{
    if (pPrepareEngine)
        LoadLock();
    else
        LoadCandidates();
}

TBelgeKilitlemeAyarlarEngine::~TBelgeKilitlemeAyarlarEngine() { ClearCandidates(); }

void TBelgeKilitlemeAyarlarEngine::ClearCandidates()
{
    FreePointerList(KullaniciListesi);
}

void TBelgeKilitlemeAyarlarEngine::PrepareEngine(const QString& pKeyData)
{
    KeyData = pKeyData;
    if (!FUsers)
        FUsers = std::make_unique<TKullanPEngine>(true, true, false, false);
    LoadLock();
}

void TBelgeKilitlemeAyarlarEngine::LoadCandidates()
{
    ClearCandidates();
    TBasisClass& s = LockSession();
    const QString n = GetIsNullFunctionName();
    const QString e = SQLQuotedStr(QStringLiteral("E"));
    const QString h = SQLQuotedStr(QStringLiteral("H"));
    const QStringList sql{
        QStringLiteral("SELECT DISTINCT K.KULLANICI_NO FROM (SELECT KULLANICI_NO,ADMINMI,SUBE_KODU FROM KULLANP WHERE ")
            + s.WhereXValue() + QStringLiteral(" AND KULLANICI_NO>0) K LEFT JOIN KULLANPROGP KP ON K.KULLANICI_NO=KP.KULLANICI_NO AND K.SUBE_KODU=KP.SUBE_KODU AND KP.MODUL_NO=")
            + Num(FModulNo) + QStringLiteral(" AND KP.PROGRAM_NO=") + Num(FProgramNo),
        QStringLiteral(" WHERE (K.ADMINMI=") + e + QStringLiteral(" OR ( MODUL_NO=") + Num(FModulNo)
            + QStringLiteral(" AND PROGRAM_NO=") + Num(FProgramNo),
        QStringLiteral(" AND (") + n + QStringLiteral("(SORGU,") + h + QStringLiteral(")=") + e + QStringLiteral(" OR ") + n
            + QStringLiteral("(KAYIT,") + h + QStringLiteral(")=") + e + QStringLiteral(" OR ") + n
            + QStringLiteral("(DUZELTME,") + h + QStringLiteral(")=") + e + QStringLiteral(" OR ") + n
            + QStringLiteral("(SILME,") + h + QStringLiteral(")=") + e + QStringLiteral(")))")};
    QSet<int> numbers;
    TXQuery q(nullptr);
    if (q.RecSQL(sql.join(QStringLiteral("\r\n")))) {
        for (; !q.Eof(); q.Next())
            numbers.insert(q.Field(0)->AsInteger());
    }
    for (int i = 0; i < FUsers->List.size(); ++i) {
        const TKullanP* user = FUsers->User(i);
        if (!numbers.contains(user->KULLANICI_NO))
            continue;
        auto* candidate = new TYetkiliKullanici(*user);
        candidate->SECIM = candidate->KULLANICI_NO == s.Kovara_User();
        candidate->SecimOrg = false;
        KullaniciListesi.append(candidate);
    }
}

void TBelgeKilitlemeAyarlarEngine::LoadLock()
{
    LoadCandidates();
    KilitDurumu = FKilitDurumuOrg = TBelgeKilitDurumu::bkdKilitliDegil;
    KilitlenecekIslem = FKilitlenecekIslemOrg = TBelgeKilitlenecekIslem::bkiTumu;
    FLockedDataMasId = 0;
    const QString n = GetIsNullFunctionName();
    const QStringList sql{
        QStringLiteral("SELECT LDM.INCKEYNO,") + n + QStringLiteral("(LDM.KILIT_DURUMU,1) KILIT_DURUMU,") + n
            + QStringLiteral("(LDM.KILITLENECEK_ISLEM,0) KILITLENECEK_ISLEM, LDY.INCKEYNO YETKILI_KUL_INC, LDY.YETKILI_KULLANICI_NO,LDY.KAYITYAPANKUL,LDY.KAYITTARIHI FROM LOCKEDDATAMAS LDM "),
        QStringLiteral(" LEFT JOIN LOCKEDDATAYETKILILER LDY ON LDY.LOCKEDDATAMAS_ID=LDM.INCKEYNO"),
        QStringLiteral("WHERE LDM.MODUL_NO=") + Num(FModulNo) + QStringLiteral(" AND LDM.PROGRAM_NO=") + Num(FProgramNo)
            + QStringLiteral(" AND LDM.KEYDATA=") + SQLQuotedStr(KeyData)};
    TXQuery q(nullptr);
    if (!q.RecSQL(sql.join(QStringLiteral("\r\n"))))
        return;
    FLockedDataMasId = q.FieldByName(QStringLiteral("INCKEYNO"))->AsInteger();
    KilitDurumu = FKilitDurumuOrg = static_cast<TBelgeKilitDurumu>(q.FieldByName(QStringLiteral("KILIT_DURUMU"))->AsInteger());
    KilitlenecekIslem = FKilitlenecekIslemOrg
        = static_cast<TBelgeKilitlenecekIslem>(q.FieldByName(QStringLiteral("KILITLENECEK_ISLEM"))->AsInteger());
    const bool lockedForAll = KilitDurumu == TBelgeKilitDurumu::bkdTumKullanicilardaKilitli;
    if (lockedForAll) {
        for (TYetkiliKullanici* user : KullaniciListesi)
            user->SECIM = false;
    }
    for (; !q.Eof() && !lockedForAll; q.Next()) {
        const int userNo = q.FieldByName(QStringLiteral("YETKILI_KULLANICI_NO"))->AsInteger();
        for (TYetkiliKullanici* user : KullaniciListesi) {
            if (user->KULLANICI_NO != userNo)
                continue;
            user->SECIM = user->SecimOrg = true;
            user->IncKeyNo = q.FieldByName(QStringLiteral("YETKILI_KUL_INC"))->AsInteger();
            user->YetkiVerenKullanici = q.FieldByName(QStringLiteral("KAYITYAPANKUL"))->AsString();
            user->YetkiTarihi = q.FieldByName(QStringLiteral("KAYITTARIHI"))->AsDateTime();
        }
    }
}

bool TBelgeKilitlemeAyarlarEngine::Edited() const
{
    if (KilitDurumu != FKilitDurumuOrg || KilitlenecekIslem != FKilitlenecekIslemOrg)
        return true;
    for (const TYetkiliKullanici* user : KullaniciListesi) {
        if (user->Edited())
            return true;
    }
    return false;
}

void TBelgeKilitlemeAyarlarEngine::LockOrUnLockData()
{
    TBasisClass& s = LockSession();
    TXQuery q(nullptr);
    q.SetRightChecking(false);
    TTransactionGuard tx(QueryConnection(q));
    if (FLockedDataMasId == 0
        && q.RecSQL(QStringLiteral("SELECT INCKEYNO FROM LOCKEDDATAMAS WHERE MODUL_NO=") + Num(FModulNo)
                    + QStringLiteral(" AND PROGRAM_NO=") + Num(FProgramNo) + QStringLiteral(" AND KEYDATA=")
                    + SQLQuotedStr(KeyData))) {
        FLockedDataMasId = q.Field(0)->AsInteger();
        q.Close();
        q.Execute(QStringLiteral("DELETE FROM LOCKEDDATAYETKILILER WHERE LOCKEDDATAMAS_ID=") + Num(FLockedDataMasId));
        for (TYetkiliKullanici* user : KullaniciListesi)
            user->IncKeyNo = 0, user->SecimOrg = false;
    }
    if (KilitDurumu == TBelgeKilitDurumu::bkdKilitliDegil) {
        if (FLockedDataMasId != 0) {
            // Authorised users of a lock that is gone would be stray rows.
            q.Execute(QStringLiteral("DELETE FROM LOCKEDDATAYETKILILER WHERE LOCKEDDATAMAS_ID=") + Num(FLockedDataMasId));
            q.Execute(QStringLiteral("DELETE FROM LOCKEDDATAMAS WHERE INCKEYNO=") + Num(FLockedDataMasId));
        }
        tx.Commit();
        FLockedDataMasId = 0;
        for (TYetkiliKullanici* user : KullaniciListesi)
            user->IncKeyNo = 0, user->SecimOrg = false;
        FKilitDurumuOrg = KilitDurumu;
        FKilitlenecekIslemOrg = KilitlenecekIslem;
        if (OnLockUnlockData)
            OnLockUnlockData(false);
        return;
    }
    {
        TTableRowWriter lock(QStringLiteral("LOCKEDDATAMAS"), QStringLiteral("TBLLOCKEDDATAMAS_SEQ"), QStringLiteral("INCKEYNO"),
                             FLockedDataMasId != 0
                                 ? QStringLiteral("SELECT * FROM LOCKEDDATAMAS WHERE INCKEYNO = ") + Num(FLockedDataMasId)
                                 : QStringLiteral("SELECT * FROM LOCKEDDATAMAS WHERE 1 = 2"));
        // A row that disappeared meanwhile is written anew, whole.
        lock.Set("MODUL_NO", FModulNo);
        lock.Set("PROGRAM_NO", FProgramNo);
        lock.Set("KEYDATA", KeyData);
        lock.Set("KILIT_DURUMU", static_cast<int>(KilitDurumu));
        lock.Set("KILITLENECEK_ISLEM", static_cast<int>(KilitlenecekIslem));
        lock.Set("USERID", s.Kovara_User());
        if (const std::int32_t id = lock.Post(); id > 0)
            FLockedDataMasId = id;
    }
    for (TYetkiliKullanici* user : KullaniciListesi) {
        switch (KilitDurumu) {
        case TBelgeKilitDurumu::bkdSadeceBanaAcik: user->SECIM = user->KULLANICI_NO == s.Kovara_User(); break;
        case TBelgeKilitDurumu::bkdSeciliKullanicilaraAcik:
            if (user->KULLANICI_NO == s.Kovara_User())
                user->SECIM = true;
            break;
        default: user->SECIM = false; break;
        }
        if (!user->Edited())
            continue;
        if (user->SECIM)
            user->SaveToDB(FLockedDataMasId);
        else
            user->DeleteFromDB();
    }
    tx.Commit();
    for (TYetkiliKullanici* user : KullaniciListesi)
        user->SecimOrg = user->SECIM;
    FKilitDurumuOrg = KilitDurumu;
    FKilitlenecekIslemOrg = KilitlenecekIslem;
    if (OnLockUnlockData)
        OnLockUnlockData(true);
}

bool TBelgeKilitlemeAyarlarEngine::KontrolBelge(const QString& pRestriction) const
{
    const QStringList keys = SplitLogKeyData(KeyData);
    if (KeyData.isEmpty() || keys.isEmpty())
        return false;
    TXQuery map(nullptr);
    if (!map.RecSQL(QStringLiteral("SELECT * FROM TBLLOCKEDDATA_MAPPING WHERE MODUL_NO=") + Num(FModulNo)
                    + QStringLiteral(" AND PROGRAM_NO=") + Num(FProgramNo)))
        return false;
    QStringList sql{QStringLiteral("SELECT 1 DEGER"),
                    QStringLiteral("FROM ") + map.FieldByName(QStringLiteral("TABLENAME"))->AsString() + NoLockHint(),
                    QStringLiteral("WHERE "), pRestriction};
    for (int i = 1; i <= keys.size(); ++i) {
        TXField* column = map.FieldByName(QStringLiteral("COLUMN") + Num(i));
        if (!column || column->AsString().isEmpty())
            continue;
        sql << QStringLiteral("AND ") + IsNullExpr(column->AsString(), ftString) + u'=' + SQLQuotedStr(keys[i - 1]);
    }
    TXQuery q(nullptr);
    return q.RecSQL(sql.join(QStringLiteral("\r\n")));
}

bool TBelgeKilitlemeAyarlarEngine::KontrolKullaniciExists(const QString& pKullaniciIsmi) const
{
    for (const TYetkiliKullanici* user : KullaniciListesi) {
        if (CompareDBText(user->KULLANICI_ISIM, pKullaniciIsmi) == 0)
            return true;
    }
    return false;
}

void TBelgeKilitlemeAyarlarEngine::PrepareKullaniciSecimList(const QStringList& pKullaniciSecimList)
{
    for (TYetkiliKullanici* user : KullaniciListesi) {
        user->SECIM = std::any_of(pKullaniciSecimList.begin(), pKullaniciSecimList.end(),
                                  [user](const QString& name) { return CompareDBText(user->KULLANICI_ISIM, name) == 0; });
    }
}

// ---- TFrmBelgeKilitlemeAyarlari --------------------------------------------------------------

namespace {


QString CommonText(int Number, const char* Design) { return TextOrDesign(Number, kCommonModule, Design); }

QGroupBox* RadioGroup(QWidget* Parent, const char* Name, int Tag, const QString& Caption, QButtonGroup*& Buttons,
                      const QStringList& Items)
{
    auto* box = new QGroupBox(Caption, Parent);
    box->setObjectName(QString::fromLatin1(Name));
    box->setProperty("Tag", Tag);
    auto* layout = new QHBoxLayout(box);
    Buttons = new QButtonGroup(box);
    for (int i = 0; i < Items.size(); ++i) {
        auto* radio = new QRadioButton(Items[i], box);
        radio->setObjectName(QString::fromLatin1(Name) + QString::number(i));
        Buttons->addButton(radio, i);
        layout->addWidget(radio);
    }
    layout->addStretch();
    return box;
}

TKovaraCxGridColumn* LockColumn(TKovaraCxGridListView* View, const char* Name, int Tag, const char* Caption,
                                const char* Property, TKovara_GridColumType Type, int Width)
{
    TKovaraCxGridColumn* c = View->CreateColumn();
    c->Name = QString::fromLatin1(Name);
    c->Caption = CommonText(-Tag, Caption);
    c->Width = Width;
    c->Editing = false;
    c->KovaraOptions().DataPropName = QString::fromLatin1(Property);
    c->KovaraOptions().GridColumnType = Type;
    return c;
}

} // namespace

TFrmBelgeKilitlemeAyarlari::TFrmBelgeKilitlemeAyarlari(TBasisKvxForm* pOwner, std::int16_t prmKvxPrgNo,
                                                       std::int16_t prmKvxMdlNo)
    : TBasisKvxForm(TDilCreate{}, pOwner, static_cast<int>(TKovaraModul::kmKovara), -1, -1)
{
    setObjectName(QStringLiteral("FrmBelgeKilitlemeAyarlari"));
    setProperty("Tag", -6415);
    SetCaption(CommonText(6415, "Belge Kilitleme Ayarları"));
    resize(1063, 512);
    FEngine = std::make_unique<TBelgeKilitlemeAyarlarEngine>(FormLockKeyText(*pOwner), prmKvxMdlNo, prmKvxPrgNo, true);
    QPointer<TBasisKvxForm> owner(pOwner);
    FEngine->OnLockUnlockData = [owner](bool Locked) {
        if (owner)
            ChangeCaptionForLock(*owner, Locked);
    };

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    rgKilitDurumu = RadioGroup(this, "rgKilitDurumu", -6416, CommonText(6416, "Kilit Durumu"), FDurumButtons,
                               {CommonText(6417, "Kilitli Değil"), CommonText(6418, "Sadece Bana Açık"),
                                CommonText(6419, "Seçili Kullanıcılara Açık"), CommonText(7273, "Tüm Kullanıcılarda Kilitli")});
    rgKilitlenecekIslemler = RadioGroup(this, "rgKilitlenecekIslemler", -7274, CommonText(7274, "Kilitlenecek İşlemler"),
                                        FIslemButtons,
                                        {CommonText(6434, "Tümü"), CommonText(7101, "Güncelleme"), CommonText(1636, "Silme")});
    top->addWidget(rgKilitDurumu, 3);
    top->addWidget(rgKilitlenecekIslemler, 2);
    layout->addLayout(top);

    cxgrdBelgeKilitlemeAyarlari = new TKovaraCxGrid(this);
    cxgrdBelgeKilitlemeAyarlari->setObjectName(QStringLiteral("cxgrdBelgeKilitlemeAyarlari"));
    cxgrdBelgeKilitlemeAyarlari->SetLayoutFromRegistry(false);
    auto* view = cxgrdtblvwBelgeKilitlemeAyarlari = cxgrdBelgeKilitlemeAyarlari->UseView<TKovaraCxGridListView>();
    view->setObjectName(QStringLiteral("cxgrdtblvwBelgeKilitlemeAyarlari"));
    view->GroupByBox = false;
    // The users' list fills the window's width, as wide as the window is made.
    view->ColumnAutoWidth = true;
    TKovaraCxGridColumn* secim = LockColumn(view, "clSecim", -6140, "Seçim", "SECIM", TKovara_GridColumType::CtypeBoolean, 60);
    secim->Editing = true;
    secim->KovaraOptions().EnableEditing = true;
    LockColumn(view, "clKullaniciNo", -531, "Kullanıcı No", "KULLANICI_NO", TKovara_GridColumType::CtypeInt, 90);
    LockColumn(view, "clKullaniciIsmi", -1318, "Kullanıcı İsmi", "KULLANICI_ISIM", TKovara_GridColumType::CtypeString, 150);
    LockColumn(view, "clKullaniciAdiSoyadi", -1538, "Adı Soyadı", "ISIM_SOYAD", TKovara_GridColumType::CtypeString, 180);
    LockColumn(view, "clGrupKodu", -244, "Grup Kodu", "GRUPKODU", TKovara_GridColumType::CtypeString, 90);
    LockColumn(view, "clGrupIsmi", -1536, "Grup İsmi", "GRUP_ISIM", TKovara_GridColumType::CtypeString, 140);
    LockColumn(view, "clYetkiVerenKullanici", -6413, "Yetki Veren Kullanıcı", "YetkiVerenKullanici",
               TKovara_GridColumType::CtypeString, 150);
    LockColumn(view, "clYetkiTarihi", -6414, "Yetki Tarihi", "YetkiTarihi", TKovara_GridColumType::CtypeDate, 130);
    cxgrdBelgeKilitlemeAyarlari->Loaded();
    for (TYetkiliKullanici* user : FEngine->KullaniciListesi)
        FRows.append(user);
    view->BindToList(&FRows);
    layout->addWidget(cxgrdBelgeKilitlemeAyarlari, 1);
    connect(cxgrdBelgeKilitlemeAyarlari->DataController(), &QAbstractItemModel::dataChanged, this,
            [this] { KeepOwnSelection(); });

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    btnOk = new TKvxBitButton(this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setProperty("Tag", -363);
    btnOk->setText(CommonText(363, "&Kaydet"));
    btnOk->SetKvxButtonType(kbtnOk);
    btnIptal = new TKvxBitButton(this);
    btnIptal->setObjectName(QStringLiteral("btnIptal"));
    btnIptal->setProperty("Tag", -1313);
    btnIptal->setText(CommonText(1313, "İ&ptal"));
    btnIptal->SetKvxButtonType(kbtnCancel);
    for (TKvxBitButton* b : {btnOk, btnIptal}) {
        b->setMinimumWidth(100);
        bottom->addWidget(b);
    }
    layout->addLayout(bottom);
    connect(btnOk, &QAbstractButton::clicked, this, [this] { btnOkClick(); });
    connect(btnIptal, &QAbstractButton::clicked, this, [this] { SetModalResult(2); });

    FDurumButtons->button(static_cast<int>(FEngine->KilitDurumu))->setChecked(true);
    FIslemButtons->button(static_cast<int>(FEngine->KilitlenecekIslem))->setChecked(true);
    SetKilitDurumu(static_cast<int>(FEngine->KilitDurumu));
    connect(FDurumButtons, &QButtonGroup::idClicked, this, [this](int Id) { SetKilitDurumu(Id); });
    connect(FIslemButtons, &QButtonGroup::idClicked, this, [this](int Id) { SetKilitlenecekIslem(Id); });
}

TFrmBelgeKilitlemeAyarlari::~TFrmBelgeKilitlemeAyarlari() = default;

void TFrmBelgeKilitlemeAyarlari::SetKilitDurumu(int Index)
{
    FEngine->KilitDurumu = static_cast<TBelgeKilitDurumu>(Index);
    const bool choosing = FEngine->KilitDurumu == TBelgeKilitDurumu::bkdSeciliKullanicilaraAcik;
    cxgrdBelgeKilitlemeAyarlari->setEnabled(choosing);
    // A grid that does not count is painted silver with grey text.
    cxgrdBelgeKilitlemeAyarlari->setStyleSheet(
        choosing ? QString() : QStringLiteral("QTableView { background: #C0C0C0; color: palette(mid); }"));
    cxgrdBelgeKilitlemeAyarlari->BeginUpdate();
    cxgrdtblvwBelgeKilitlemeAyarlari->ApplyChanges();
    cxgrdBelgeKilitlemeAyarlari->EndUpdate();
}

void TFrmBelgeKilitlemeAyarlari::SetKilitlenecekIslem(int Index)
{
    FEngine->KilitlenecekIslem = static_cast<TBelgeKilitlenecekIslem>(Index);
}

void TFrmBelgeKilitlemeAyarlari::KeepOwnSelection()
{
    // The session's user always keeps his own record open to himself.
    const std::int32_t self = LockSession().Kovara_User();
    for (TYetkiliKullanici* user : FEngine->KullaniciListesi) {
        if (user->KULLANICI_NO == self && !user->SECIM && FEngine->KilitDurumu == TBelgeKilitDurumu::bkdSeciliKullanicilaraAcik)
            user->SECIM = true;
    }
}

void TFrmBelgeKilitlemeAyarlari::btnOkClick()
{
    if (FEngine->Edited())
        FEngine->LockOrUnLockData();
    SetModalResult(1);
}

} // namespace kvx
