#pragma once
// The dialogs of publishing a report draft to the web report service: the
// schedule dialog (name, folder, refresh schedule of the web report) and the
// folder picker it opens.
#include "reporting/drafts/web_quillet_client.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QWidget;

namespace kvx::reporting {

class TRaporTaslakBilgi;

// A caption by its common text number, or the design caption without one.
QString DraftCaption(int TextNumber, const QString& DesignCaption);

class TfrmQuilletFolder : public QDialog {
    Q_OBJECT
public:
    using TOnAddFolder = std::function<void(TfrmQuilletFolder* Sender, std::int32_t parentFolderId, const QString& folderName)>;

    explicit TfrmQuilletFolder(QWidget* Parent = nullptr);
    // Shows the folders as a tree (parents by id, whatever their order).
    void SetFolders(const std::vector<TWebFolderRecord>& Folders);
    void SelectFolder(std::int32_t Id);
    std::int32_t SelectedFolderId = -1;
    QString SelectedForlder;
    TOnAddFolder OnAddFolder;
    // The New button after the name is asked: adds under the selected folder (or the top).
    void AddFolderNamed(const QString& Name);
    // Select: takes the current folder and closes with OK.
    void SelectCurrent();
    QTreeWidget* Tree() const { return FTree; }

private:
    void AskNewFolder();
    QTreeWidget* FTree;
    QPushButton *FSelect, *FCancel, *FNew;
};

class TWebQuiletScheduleForm : public QDialog {
    Q_OBJECT
public:
    TWebQuiletScheduleForm(TWebQuilletClient& AWebQuilletClient, TWebQuilletReportObject& AWebQuilletReportObject,
                           TRaporTaslakBilgi& ARaporTaslakBilgi, QWidget* Parent = nullptr);

    // The values the pickers would return.
    void SetSelectedWeekDays(const std::vector<std::int32_t>& Days);
    void SetSelectedMonths(const std::vector<std::int32_t>& Months);
    void SetFolder(std::int32_t Id, const QString& Name);
    // Fills the report object; false (the dialog stays open) when the
    // schedule is incomplete.
    bool SaveToReportObject();
    void done(int Result) override;

    QLineEdit *edAciklama, *edWebRaporAdi, *edKlasor, *edAyGunu, *edTekrar;
    QComboBox *cbSiklik, *cbGunluk, *cbTekrarBirim;
    QDateTimeEdit* edBaslangic;
    QPushButton *btnKlasor, *btnGunler, *btnAylar, *btnKaydet, *btnIptal;
    QLabel *lblGunler, *lblAylar;
    QWidget *pnlGunluk, *pnlHaftalik, *pnlAylik, *pnlTekrar;

private:
    void FrequencyChanged(int Index);
    void PickFolder();
    void PickNumbers(bool WeekDays);

    TWebQuilletClient& fwebClient;
    TWebQuilletReportObject& fWebQuilletReportObject;
    TRaporTaslakBilgi& fRaporTaslakBilgi;
    QStringList FWeekDaysDesc, FMonthsDesc;
    std::optional<std::vector<std::int32_t>> FSelectedWeekDays, FSelectedMonths;
    std::int32_t FFolderId = -1;
};

} // namespace kvx::reporting
