#include "services/notification_input_form.h"

#include "controls/kvx_button.h"
#include "controls/kvx_combo_box.h"
#include "controls/kvx_edit.h"
#include "controls/kvx_label.h"
#include "controls/tag_editor.h"
#include "controls/user_engines.h"
#include "core/basis_class.h"
#include "core/ciphers.h"
#include "core/exception_engine.h"
#include "core/host_files.h"
#include "core/message_texts.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "database/sql_text_analysis.h"
#include "database/xquery.h"
#include "forms/form_components.h"
#include "forms/form_link.h"
#include "forms/link_actions.h"
#include "gui/file_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListWidget>
#include <QLoggingCategory>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimeEdit>

namespace kvx {

Q_LOGGING_CATEGORY(lcNotification, "kovara.notification")

namespace {

constexpr int PathRole = Qt::UserRole;
constexpr int AttachmentRole = Qt::UserRole + 1;
const char* const ClipboardScheme = "kovaraapp://";

QString CommonText(int Number) { return MessageTextOrNumber(Number, kCommonModule); }

template <class T>
T* Placed(T* Control, const char* Name, int Left, int Top, int Width, int Height)
{
    Control->setObjectName(QLatin1String(Name));
    Control->setGeometry(Left, Top, Width, Height);
    return Control;
}

TKvxLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Text, int Tag, int Left, int Top)
{
    auto* label = Placed(new TKvxLabel(Parent), Name, Left, Top, 98, 17);
    label->setText(Text);
    SetComponentTag(label, Tag);
    return label;
}

QString DisplayName(const TKullanP& User) { return User.ISIM_SOYAD.isEmpty() ? User.KULLANICI_ISIM : User.ISIM_SOYAD; }

} // namespace

TfrmNotificationInput::TfrmNotificationInput(QObject* AOwner, TNotificationMessage* ANotificationMessage)
    : TBasisKvxForm(AOwner, -1, -1)
{
    setObjectName(QStringLiteral("frmNotificationInput"));
    if (ANotificationMessage) {
        FNotificationMessage = ANotificationMessage;
    } else {
        FOwnedMessage = TNotificationMessage::NewMessage();
        FOwnedMessage->SsoUserID = GetSSOUserId();
        FNotificationMessage = FOwnedMessage.get();
    }
    // The users of every branch: a notification goes to single-sign-on users,
    // the same directory the user picker lists.
    fKullanPEngine = std::make_unique<TKullanPEngine>(false, true, true, false);
    BuildControls();
    FillCompanies();

    QStringList captions;
    for (const auto& r : FNotificationMessage->RecipentList()) {
        if (const TKullanP* user = fKullanPEngine->FindUserBySSOUserId(r->SSOUserId)) {
            const QString caption = TagCaptionOf(*user);
            if (!captions.contains(caption, Qt::CaseInsensitive))
                captions << caption;
        }
    }
    FSyncing = true;
    ftagEdit->SetTags(captions);
    FSyncing = false;
    ShowMessageValues();
    OnCreate = [this](TBasisKvxForm*) { FormCreate(); };
}

TfrmNotificationInput::~TfrmNotificationInput()
{
    // The tag editor's handlers reach this window's members.
    ftagEdit->OnChange = nullptr;
    ftagEdit->OnBeforeAccept = nullptr;
    ftagEdit->OnRemoveConfirm = nullptr;
}

void TfrmNotificationInput::BuildControls()
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(500, 416);
    SetCaption(QStringLiteral("Bildirim Mesajı"));

    BuildRecipients();
    BuildMessageFields();
    BuildFileList();
    BuildAddFileButton();

    FbtnSend = Placed(new TKvxBitButton(this), "btnSend", 384, 382, 100, 26);
    FbtnSend->setText(QStringLiteral("Gönder"));
    FbtnSend->setDefault(true);
    connect(FbtnSend, &QAbstractButton::clicked, this, [this] { Send(); });
}

// The recipients: a tag per user in a scroll box, and the user pick list.
void TfrmNotificationInput::BuildRecipients()
{
    FKvxLabel1 = NewLabel(this, "KvxLabel1", QStringLiteral("Alıcılar"), -6129, 8, 12);
    FScrollBox1 = Placed(new QScrollArea(this), "ScrollBox1", 108, 8, 358, 105);
    FScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScrollBox1->setWidgetResizable(false);
    FScrollBox1->setBackgroundRole(QPalette::Base);
    BuildRecipientTags();

    auto* lookup = Placed(new TKvxSpeedButton(this), "rehKullaniciBtn", 470, 89, 24, 24);
    lookup->SetKvxButtonType(kbtnRehber);
    lookup->setToolTip(QStringLiteral("NR"));
    FrehKullaniciBtn = lookup;
    connect(lookup, &QAbstractButton::clicked, this, [this] { rehKullaniciBtnClick(); });
}

void TfrmNotificationInput::BuildRecipientTags()
{
    ftagEdit = new TTagEditor;
    ftagEdit->setObjectName(QStringLiteral("ftagEdit"));
    ftagEdit->resize(FScrollBox1->width() - 24, FScrollBox1->height() - 24);
    ftagEdit->SetTagHeight(24);
    ftagEdit->SetMultiLine(true);
    ftagEdit->AllowDuplicates = false;
    ftagEdit->SetAutoHeight(true);
    ftagEdit->SetTabStop(true);
    ftagEdit->SetSpacing(4);
    ftagEdit->SpaceAccepts = true;
    ftagEdit->SemicolonAccepts = true;
    ftagEdit->CommaAccepts = true;
    const QColor white(Qt::white);
    const TAccentColor accent = GetThemeAccentColor();
    const QColor accentColor(accent.Red, accent.Green, accent.Blue);
    ftagEdit->SetBgColor(white);
    ftagEdit->SetEditorColor(white);
    ftagEdit->SetTextColor(white);
    ftagEdit->SetTagBgColor(accentColor);
    ftagEdit->SetTagBorderColor(accentColor);
    ftagEdit->SetBorderColor(white);
    FScrollBox1->setWidget(ftagEdit);
    ftagEdit->OnBeforeAccept = [this](TTagEditor*, QString& AValue, int& AnObject) {
        const TKullanP* user = fKullanPEngine->FindUserByKovaraUserName(AValue.trimmed());
        if (!user) {
            AValue.clear();
            return;
        }
        AValue = TagCaptionOf(*user);
        AnObject = user->SSOUSERID;
    };
    ftagEdit->OnRemoveConfirm = [](TTagEditor*, int, const QString&, bool& CanRemove) { CanRemove = true; };
    ftagEdit->OnChange = [this](TTagEditor*) { SyncRecipientsWithTags(); };
}

// Title, message, release date and time, and the (hidden) company.
void TfrmNotificationInput::BuildMessageFields()
{
    NewLabel(this, "EdTitle_L", QStringLiteral("Başlık"), -162, 8, 125);
    FEdTitle = Placed(new TKvxEdit(this), "EdTitle", 108, 121, 376, 23);

    NewLabel(this, "EdMessage_L", QStringLiteral("Mesaj"), -2201, 8, 153);
    FEdMessage = Placed(new QTextEdit(this), "EdMessage", 108, 150, 376, 110);
    FEdMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FEdMessage->setAcceptRichText(false);

    NewLabel(this, "edRelease_L", QStringLiteral("Gönderim Tarihi"), -2207, 8, 270);
    FedRelease = Placed(new QDateEdit(this), "edRelease", 108, 266, 120, 23);
    FedRelease->setCalendarPopup(true);
    FedRelease->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    FedReleaseTime = Placed(new QTimeEdit(this), "edReleaseTime", 234, 266, 90, 23);
    FedReleaseTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));

    auto* companyLabel = NewLabel(this, "EdCompany_L", QStringLiteral("Şirket"), -192, 332, 270);
    FEdCompany = Placed(new TKvxComboBox(this), "EdCompany", 376, 266, 108, 23);
    companyLabel->setVisible(false);
    FEdCompany->setVisible(false);
}

void TfrmNotificationInput::BuildFileList()
{
    NewLabel(this, "LvFiles_L", QStringLiteral("Dosyalar"), -2667, 8, 302);
    FLvFiles = Placed(new QListWidget(this), "LvFiles", 108, 298, 376, 74);
    FLvFiles->setViewMode(QListView::ListMode);
    FLvFiles->setFlow(QListView::TopToBottom);
    FLvFiles->setWrapping(true);
    FLvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    FLvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    FLvFiles->setIconSize(QSize(16, 16));
    FLvFiles->installEventFilter(this);
    connect(FLvFiles, &QListWidget::itemDoubleClicked, this, [this] { LvFilesDblClick(); });
}

// The add-file button, whose menu adds a file, a data link or a pasted link.
void TfrmNotificationInput::BuildAddFileButton()
{
    auto* addFile = Placed(new TKvxSpeedButton(this), "btnAddFile", 108, 382, 130, 26);
    addFile->SetKvxButtonType(kbtnAddFile);
    addFile->setText(QStringLiteral("Dosya Ekle "));
    addFile->setToolTip(QStringLiteral("Dosya Ekle "));
    addFile->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    addFile->setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("pmAttachmentStyle"));
    QAction* file = menu->addAction(QStringLiteral("Dosya"));
    file->setObjectName(QStringLiteral("mnAttachFile"));
    SetComponentTag(file, -220);
    QAction* link = menu->addAction(QStringLiteral("Kovara Data Link"));
    link->setObjectName(QStringLiteral("mnAttachKovaraLink"));
    SetComponentTag(link, -6151);
    QAction* paste = menu->addAction(QStringLiteral("Bağlantı Yapıştır"));
    paste->setObjectName(QStringLiteral("BalantYaptr1"));
    SetComponentTag(paste, -6236);
    addFile->setMenu(menu);
    FbtnAddFile = addFile;
    // The button itself adds a file, as the menu's first item does.
    connect(addFile, &QAbstractButton::clicked, this, [this] { mnAttachFileClick(); });
    connect(file, &QAction::triggered, this, [this] { mnAttachFileClick(); });
    connect(link, &QAction::triggered, this, [this] { mnAttachKovaraLinkClick(); });
    connect(paste, &QAction::triggered, this, [this] { BalantYaptr1Click(); });
}

void TfrmNotificationInput::FormCreate()
{
    SetCaption(CommonText(6137));
    FbtnAddFile->setText(CommonText(6131));
    FbtnAddFile->setToolTip(CommonText(6131));
    FbtnSend->setText(CommonText(5970));
}

void TfrmNotificationInput::FillCompanies()
{
    TXQuery q;
    if (q.RecSQL(QStringLiteral("Select * From Sirketler30") + NoLockHint() + QStringLiteral("Order By SIRKET"))) {
        for (; !q.Eof(); q.Next())
            FEdCompany->addItem(q.Field(0)->AsString().toUpper());
    }
    FEdCompany->setCurrentIndex(FEdCompany->count() > 0 ? 0 : -1);
}

void TfrmNotificationInput::ShowMessageValues()
{
    const TNotificationMessage& m = *FNotificationMessage;
    FEdTitle->setText(m.Title);
    FEdMessage->setPlainText(m.Msg);
    FEdCompany->setCurrentIndex(FEdCompany->findText(m.Company, Qt::MatchFixedString));
    const QDateTime release = m.RealeseDate.ToDateTime();
    FedRelease->setDate(release.date());
    FedReleaseTime->setTime(release.time());
    for (const auto& a : m.AttachmentList()) {
        if (a->AttachmentType != TNotificationAttachmentType::KovaraLink &&
            a->AttachmentType != TNotificationAttachmentType::Binaryfile)
            continue;
        AddListEntry(a->DecodeToFile(), a->AttachmentType, a->Description, a.get());
    }
}

void TfrmNotificationInput::SetReadOnly(bool AReadOnly)
{
    FbtnSend->setEnabled(!AReadOnly);
    ftagEdit->setEnabled(!AReadOnly);
    FbtnAddFile->setEnabled(!AReadOnly);
    FrehKullaniciBtn->setEnabled(!AReadOnly);
}

bool TfrmNotificationInput::ReadOnly() const { return !FbtnSend->isEnabled(); }

// ---- Recipients ------------------------------------------------------------------------------

QString TfrmNotificationInput::TagCaptionOf(const TKullanP& User)
{
    const QString caption = DisplayName(User);
    FTagUsers.insert(caption.toLower(), User.SSOUSERID);
    return caption;
}

const TKullanP* TfrmNotificationInput::FindUserForTag(const QString& Caption) const
{
    if (const auto known = FTagUsers.constFind(Caption.toLower()); known != FTagUsers.constEnd())
        if (const TKullanP* user = fKullanPEngine->FindUserBySSOUserId(known.value()))
            return user;
    if (const TKullanP* user = fKullanPEngine->FindUserByKovaraUserName(Caption))
        return user;
    for (QObject* o : fKullanPEngine->List) {
        const auto* user = static_cast<const TKullanP*>(o);
        if (DisplayName(*user).compare(Caption, Qt::CaseInsensitive) == 0)
            return user;
    }
    return nullptr;
}

void TfrmNotificationInput::SyncRecipientsWithTags()
{
    if (FSyncing)
        return;
    FSyncing = true;
    const auto done = qScopeGuard([this] { FSyncing = false; });

    // The tags as users; a pasted text that names nobody is dropped.
    QStringList captions;
    QList<int> tagged;
    for (int i = 0; i < ftagEdit->TagCount(); ++i) {
        const TKullanP* user = FindUserForTag(ftagEdit->TagCaption(i));
        if (!user || tagged.contains(user->SSOUSERID))
            continue;
        captions << TagCaptionOf(*user);
        tagged << user->SSOUSERID;
    }
    if (captions != ftagEdit->Tags())
        ftagEdit->SetTags(captions);

    // Recipients without a tag go, unless nobody could have seen them as one.
    auto& recipients = FNotificationMessage->RecipentList();
    std::erase_if(recipients, [this, &tagged](const std::unique_ptr<TNotificationRecipient>& r) {
        return !tagged.contains(r->SSOUserId) && fKullanPEngine->FindUserBySSOUserId(r->SSOUserId);
    });
    for (int sso : tagged) {
        const bool present = std::any_of(recipients.begin(), recipients.end(),
                                         [sso](const auto& r) { return r->SSOUserId == sso; });
        if (!present)
            FNotificationMessage->AddNewRecipient()->SSOUserId = sso;
    }
}

void TfrmNotificationInput::rehKullaniciBtnClick()
{
    QList<int> selected;
    for (const auto& r : FNotificationMessage->RecipentList())
        selected << r->SSOUserId;
    std::optional<TfrmLookupUserEx::TUsers> chosen;
    try {
        chosen = TfrmLookupUserEx::ShowLookupUserExt(&selected, false);
    } catch (const std::exception& e) {
        ReportFailure(e);
        return;
    }
    if (!chosen)
        return;
    QStringList captions;
    FNotificationMessage->RecipentList().clear();
    for (const auto& user : *chosen) {
        const QString caption = TagCaptionOf(*user);
        if (captions.contains(caption, Qt::CaseInsensitive))
            continue;
        captions << caption;
        FNotificationMessage->AddNewRecipient()->SSOUserId = user->SSOUSERID;
    }
    ftagEdit->SetTags(captions);
}

// ---- Attachments -----------------------------------------------------------------------------

void TfrmNotificationInput::AddListEntry(const QString& Path, TNotificationAttachmentType Type, const QString& Caption,
                                         TNotificationAttachment* Attachment)
{
    const QFileInfo info(Path);
    auto* item = new QListWidgetItem(Caption.isEmpty() ? info.fileName() : Caption);
    item->setData(PathRole, Path);
    item->setData(AttachmentRole, QVariant::fromValue(reinterpret_cast<quintptr>(Attachment)));
    QFileIconProvider icons;
    if (Type == TNotificationAttachmentType::KovaraLink) {
        const TBasisClass* session = CurrentBasisClass();
        item->setIcon(icons.icon(QFileInfo((session ? session->Prog_Dir() : QString()) + QStringLiteral("Vozevov.exe"))));
    } else {
        item->setIcon(icons.icon(info));
    }
    FLvFiles->addItem(item);
}

bool TfrmNotificationInput::AddAttachmentEntry(const QString& FileName, TNotificationAttachmentType Type,
                                               const QString& Caption)
{
    TNotificationAttachment* attachment = FNotificationMessage->AddNewAttacment();
    try {
        attachment->InsertFile(FileName, Type);
    } catch (const EAbort&) {
        // The message's error handler has told the user already.
        RemoveAttachment(attachment);
        return false;
    } catch (const std::exception& e) {
        RemoveAttachment(attachment);
        ReportFailure(e);
        return false;
    }
    AddListEntry(attachment->FileName, Type, Caption, attachment);
    return true;
}

void TfrmNotificationInput::RemoveAttachment(TNotificationAttachment* Attachment)
{
    std::erase_if(FNotificationMessage->AttachmentList(),
                  [Attachment](const std::unique_ptr<TNotificationAttachment>& a) { return a.get() == Attachment; });
}

TNotificationAttachment* TfrmNotificationInput::AttachmentOf(const QListWidgetItem* Item) const
{
    if (!Item)
        return nullptr;
    const auto key = Item->data(AttachmentRole).value<quintptr>();
    for (const auto& a : FNotificationMessage->AttachmentList())
        if (reinterpret_cast<quintptr>(a.get()) == key)
            return a.get();
    return nullptr;
}

void TfrmNotificationInput::mnAttachFileClick()
{
    TOpenDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!dialog.Execute() || dialog.selectedFiles().isEmpty())
        return;
    AddAttachmentEntry(dialog.selectedFiles().constFirst(), TNotificationAttachmentType::Binaryfile, QString());
}

void TfrmNotificationInput::AddRecordLink(const TKvxFormLink& Link)
{
    // An empty link counts as valid, but points nowhere.
    if (!Link.isValid() || Link.EmptyLink())
        return;
    const QString file = Link.Savetofile();
    if (file.isEmpty())
        return;
    AddAttachmentEntry(file, TNotificationAttachmentType::KovaraLink, Link.GetLinkControl(0).CtrlValue);
}

void TfrmNotificationInput::mnAttachKovaraLinkClick()
{
    try {
        if (const auto link = TKvxFormlinkFactory::ShowLinkWizard())
            AddRecordLink(*link);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ReportFailure(e);
    }
}

void TfrmNotificationInput::BalantYaptr1Click()
{
    QString text = QApplication::clipboard()->text();
    if (!text.contains(QLatin1String(ClipboardScheme)))
        return;
    text.remove(QLatin1String(ClipboardScheme), Qt::CaseInsensitive);
    const auto link = TKvxFormLink::Deserilize(QString::fromLatin1(DecodeBase64(text.toLatin1())));
    if (link)
        AddRecordLink(*link);
}

void TfrmNotificationInput::LvFilesDblClick()
{
    TNotificationAttachment* attachment = AttachmentOf(FLvFiles->currentItem());
    if (!attachment)
        return;
    try {
        attachment->Execute();
    } catch (const std::exception& e) {
        ReportFailure(e);
    }
}

void TfrmNotificationInput::LvFilesKeyDown(int Key)
{
    if (Key != Qt::Key_Delete || !FbtnSend->isEnabled())
        return;
    QListWidgetItem* item = FLvFiles->currentItem();
    if (!item)
        return;
    RemoveAttachment(AttachmentOf(item));
    delete item;
}

bool TfrmNotificationInput::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == FLvFiles && Event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Delete) {
        LvFilesKeyDown(Qt::Key_Delete);
        return true;
    }
    return TBasisKvxForm::eventFilter(Watched, Event);
}

// ---- Closing and sending ---------------------------------------------------------------------

void TfrmNotificationInput::FormClose()
{
    TNotificationMessage& m = *FNotificationMessage;
    m.Title = FEdTitle->text();
    m.Msg = FEdMessage->toPlainText();
    m.Company = FEdCompany->currentText();
    m.RealeseDate = TDateTime::FromDateTime(QDateTime(FedRelease->date(), FedReleaseTime->time()));
}

void TfrmNotificationInput::DoClose(TCloseAction& Action)
{
    FormClose();
    TBasisKvxForm::DoClose(Action);
}

void TfrmNotificationInput::ReportFailure(const std::exception& E)
{
    ShowMesaj(ExceptionMessage(E), mtError);
}

bool TfrmNotificationInput::Send()
{
    if (!FbtnSend->isEnabled())
        return false;
    FormClose();
    TNotificationMessage& m = *FNotificationMessage;
    if (m.Id != 0 && m.RealeseDate.Value() <= TDateTime::Now().Value()) {
        ShowMesaj(QStringLiteral("Daha önceden yayımlanmış kayıtlar üzerinde değişiklik yapılamaz"), mtError);
        SetModalResult(1);
        return false;
    }
    if (m.RecipentList().empty() && ShowMesaj(CommonText(6136), mtQuestion) != mrYes) {
        SetModalResult(1);
        return false;
    }
    try {
        m.DoSend();
    } catch (const std::exception& e) {
        // The message stays in the window, so the user can send it again.
        qCWarning(lcNotification).noquote() << QStringLiteral("Notification %1 not sent: %2").arg(m.MsgGuid, ExceptionMessage(e));
        ReportFailure(e);
        return false;
    }
    FSent = true;
    SetModalResult(1);
    return true;
}

void TfrmNotificationInput::showEvent(QShowEvent* Event)
{
    TBasisKvxForm::showEvent(Event);
    if (FCentred)
        return;
    FCentred = true;
    if (const auto* owner = qobject_cast<const QWidget*>(Owner()); owner && owner->isVisible()) {
        QRect r(QPoint(0, 0), frameGeometry().size());
        r.moveCenter(owner->frameGeometry().center());
        move(r.topLeft());
    }
}

bool ShowUI(TNotificationMessage& Message, bool AReadOnly)
{
    QObject* owner = qobject_cast<TBasisKvxForm*>(QApplication::activeWindow());
    std::unique_ptr<TfrmNotificationInput> form(TBasisKvxForm::CreateForm<TfrmNotificationInput>(owner, &Message));
    form->SetReadOnly(AReadOnly);
    form->ShowModal();
    return form->Sent();
}

} // namespace kvx
