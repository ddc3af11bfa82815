#include "reporting/drafts/web_quillet_publish.h"

#include "core/basis_class.h"
#include "core/thread_contexts.h"
#include "core/ui_dll_calls.h"
#include "platform/format_settings.h"
#include "reporting/drafts/rapor_taslak_engine.h"
#include "reporting/drafts/web_quillet_client.h"
#include "reporting/drafts/web_quillet_dialogs.h"

#include "reporting/drafts/draft_json.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace kvx::reporting {

namespace {

TScheduleDialogRunner& Runner()
{
    static TScheduleDialogRunner runner;
    return runner;
}

std::function<void(const QString&)>& Notifier()
{
    static std::function<void(const QString&)> notifier;
    return notifier;
}

bool RunScheduleDialog(TWebQuilletClient& Client, TWebQuilletReportObject& Report, TRaporTaslakBilgi& Draft)
{
    if (Runner())
        return Runner()(Client, Report, Draft);
    const std::unique_ptr<TWebQuiletScheduleForm> form(
        TBasisKvxForm::CreateForm<TWebQuiletScheduleForm>(Client, Report, Draft));
    return form->ShowModal() == 1;
}

void Notify(const QString& Text)
{
    if (Notifier()) {
        Notifier()(Text);
        return;
    }
    ShowMesaj(Text, 2);
}

QString Compact(const QJsonObject& o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

QString BadDatesText(const QStringList& Bad)
{
    return QStringLiteral("Tarih olarak okunamayan değerler: ") + Bad.join(QStringLiteral(", "));
}

void AddUserAuthority(TWebQuilletReportObject& Report, std::int32_t SSOId)
{
    auto a = std::make_unique<TAuthority>();
    a->FId = SSOId;
    a->FType = TAuthorityType::User;
    Report.FAuthorities.push_back(std::move(a));
}

} // namespace

void SetScheduleDialogRunnerForTests(TScheduleDialogRunner R) { Runner() = std::move(R); }
void SetPublishNotifier(std::function<void(const QString&)> N) { Notifier() = std::move(N); }

QStringList ConvertDateColumns(QJsonObject& ReportData)
{
    QStringList bad;
    QJsonArray rows = ReportData.value(QStringLiteral("data")).toArray();
    const QJsonArray columns = ReportData.value(QStringLiteral("columns")).toArray();
    for (const QJsonValue& c : columns) {
        const QJsonObject column = c.toObject();
        if (column.value(QStringLiteral("type")).toString() != QLatin1String("DateTime"))
            continue;
        const QString name = column.value(QStringLiteral("name")).toString();
        for (int i = 0; i < rows.size(); ++i) {
            QJsonObject row = rows[i].toObject();
            const QString text = row.value(name).toVariant().toString();
            if (text.trimmed().isEmpty())
                continue;
            TDateTime date;
            if (!TryStrToDate(text, date)) {
                bad << text;
                continue;
            }
            row.insert(name, date.ToDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            rows[i] = row;
        }
    }
    ReportData.insert(QStringLiteral("data"), rows);
    return bad;
}

void TRaporTaslakBilgi::PublisAsQuilletReport(const QString& RaporTemplate, const QString& RaporData)
{
    const std::unique_ptr<TWebQuilletClient> client = TWebQuilletClient::GetNewClient();
    TWebQuilletReportObject report;
    try {
        if (!client->Login())
            return;
        if (!RunScheduleDialog(*client, report, *this))
            return;
        QJsonObject data = ParseJsonObject(RaporData);
        const QStringList bad = ConvertDateColumns(data);
        if (!bad.isEmpty()) {
            // Half-converted dates would be published as they stand: nothing is sent.
            Notify(QStringLiteral("Rapor Quillet üzerinde yayınlarıken hata oluştu %1").arg(BadDatesText(bad)));
            return;
        }
        ParseJsonObject(RaporTemplate); // refuses a template that is not a JSON object
        report.FTemplate = RaporTemplate.trimmed();
        TJsonValue info = TJsonValue::Object();
        info.Insert(QStringLiteral("ModuleNo"), ModulNo)
            .Insert(QStringLiteral("ProgramNo"), ProgramNo)
            .Insert(QStringLiteral("DesignNo"), RapForDataSirano)
            .Insert(QStringLiteral("ReportResultFileType"), 2);
        TBasisClass* s = CurrentBasisClass();
        if (s && s->KovaraPrg() == TKovaraProgram::kpSarnit)
            info.Insert(QStringLiteral("Sirket"), s->DataBaseName()).Insert(QStringLiteral("SubeKodu"), s->GetValue());
        report.FAdditionalInfo = ToJsonText(info, TJsonEscaping::Off);
        report.FType = TQuilletReportType::Table;

        const std::unique_ptr<IDraftUserDirectory> users = NewDraftUserDirectory();
        switch (YetkilendirmeTipi) {
        case TRaporTaslakYetkilendirmeTipi::tytBanaOzel:
            AddUserAuthority(report, users->SSOUserId(s ? s->Kovara_User() : -1));
            break;
        case TRaporTaslakYetkilendirmeTipi::tytTumKullanicilar:
            for (const std::int32_t id : users->AllSSOUserIds())
                AddUserAuthority(report, id);
            break;
        case TRaporTaslakYetkilendirmeTipi::tytGrupBazinda:
            for (const QString& entry : YetkiliKullanicilar) {
                bool ok = false;
                const int group = entry.toInt(&ok);
                for (const std::int32_t id : users->GroupSSOUserIds(ok ? group : -9999))
                    AddUserAuthority(report, id);
            }
            break;
        case TRaporTaslakYetkilendirmeTipi::tytKullaniciBazinda:
            for (const QString& entry : YetkiliKullanicilar) {
                bool ok = false;
                const int user = entry.toInt(&ok);
                // A user the directory does not know has no one to authorise.
                const std::int32_t id = users->SSOUserId(ok ? user : -1);
                if (id >= 0)
                    AddUserAuthority(report, id);
            }
            break;
        }

        std::int32_t created = 0;
        if (client->CreateWebReport(report.Serialize(), created)) {
            if (created != WebQuilletRaportId) {
                WebQuilletRaportId = created;
                client->SendWebReportData(created, Compact(data));
                SaveDraftRow();
                Notify(QStringLiteral("Rapor Quillet üzerinde yayınlandı"));
            }
        } else {
            Notify(QStringLiteral("Rapor Quillet üzerinde yayınlarıken hata oluştu %1").arg(client->LastError()));
        }
    } catch (Exception& e) {
        e.SetMessage(e.Message() + u'_' + client->LastError());
        e.Raise();
    } catch (const std::exception& e) {
        throw Exception(ExceptionMessage(e) + u'_' + client->LastError());
    }
}

bool TRaporTaslakBilgi::UpdateQuilletReport(const QString& RaporData, QString* Error)
{
    if (!WebQuilletReport())
        return true;
    QString error;
    try {
        const std::unique_ptr<TWebQuilletClient> client = TWebQuilletClient::GetNewClient();
        if (!client->Login()) {
            error = client->LastError();
        } else {
            QJsonObject data = ParseJsonObject(RaporData);
            const QStringList bad = ConvertDateColumns(data);
            if (!bad.isEmpty())
                error = BadDatesText(bad);
            else if (!client->SendWebReportData(WebQuilletRaportId, Compact(data)))
                error = client->LastError();
        }
    } catch (const std::exception& e) {
        error = ExceptionMessage(e);
    }
    if (error.isEmpty())
        return true;
    qWarning().noquote() << QStringLiteral("web report %1 of draft %2 not updated: %3")
                                .arg(WebQuilletRaportId)
                                .arg(RapForDataSirano)
                                .arg(error);
    if (Error)
        *Error = error;
    return false;
}

void TRaporTaslakBilgi::DeleteQuilletReport(bool UpdateTaslak)
{
    try {
        const std::unique_ptr<TWebQuilletClient> client = TWebQuilletClient::GetNewClient();
        if (client->Login() && client->DeleteWebReport(WebQuilletRaportId)) {
            WebQuilletRaportId = 0;
            if (UpdateTaslak)
                SaveDraftRow();
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "web report not deleted:" << ExceptionMessage(e);
    }
}

} // namespace kvx::reporting
