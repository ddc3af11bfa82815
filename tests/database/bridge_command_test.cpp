// The bridge command: a local command runs its text as one DDL-marked
// statement on the session's connection; a hosted program gets the host's.
#include "business_area_test_env.h"

#include "database/bridge_command.h"

using namespace kvx;
using namespace kvx::test;

namespace {

class BridgeCommand : public BusinessAreaTestBase {};

// A text that was refused must not be followed by Execute, which could otherwise run the text set
// earlier.
HRESULT RunText(const IBridgeCommandPtr& c, const QString& text)
{
    const HRESULT set = c->Set_CommandText(text);
    if (Failed(set))
        return set;
    return c->Execute();
}

TEST_F(BridgeCommand, LocalCommandRunsItsTextAndReportsFailures)
{
    const IBridgeCommandPtr a = TBridgeCommand::GetNewBridgeCommand();
    const IBridgeCommandPtr b = TBridgeCommand::GetNewBridgeCommand();
    ASSERT_TRUE(a && b);
    // Each request gives a new command, so setting the text of one does not disturb the other.
    EXPECT_FALSE(SameObject(a, b));

    QString text;
    // A fresh command reports an empty text with success, not an error.
    EXPECT_EQ(a->Get_CommandText(&text), S_OK);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(RunText(a, QStringLiteral("CREATE TABLE BRIDGETEST (A INT NOT NULL PRIMARY KEY)")), S_OK);
    EXPECT_EQ(a->Get_CommandText(&text), S_OK);
    EXPECT_EQ(text, QStringLiteral("CREATE TABLE BRIDGETEST (A INT NOT NULL PRIMARY KEY)"));

    // A rejected statement is a failed status with the database's message ...
    EXPECT_TRUE(Failed(RunText(a, QStringLiteral("INSERT INTO NOSUCHTABLE (A) VALUES (1)"))));
    const auto info = GetErrorInfo();
    // Asserted, because the description is read through info next.
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->Description.contains(QStringLiteral("NOSUCHTABLE"), Qt::CaseInsensitive)) << info->Description.toStdString();
    // ... which the framework raises; the same command then works again.
    EXPECT_THROW(OleCheck(a->Execute()), EOleException);
    EXPECT_EQ(RunText(a, QStringLiteral("INSERT INTO BRIDGETEST (A) VALUES (1)")), S_OK);
    EXPECT_EQ(Rows(QStringLiteral("SELECT A FROM BRIDGETEST")), QStringList{QStringLiteral("1")});

    // By name, as a script engine reaches it.
    const IDispatchPtr disp = b.As<IDispatch>();
    // The command b has its own text. Had it shared that of a, the value 1 would be inserted again
    // and break the primary key. By name the method is called ExecuteCommand, not Execute.
    DispSetProperty(disp, QStringLiteral("CommandText"), QStringLiteral("INSERT INTO BRIDGETEST (A) VALUES (2)"));
    DispCall(disp, QStringLiteral("ExecuteCommand"));
    EXPECT_EQ(Rows(QStringLiteral("SELECT A FROM BRIDGETEST ORDER BY A")),
              (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
}

// A hosting application's global that hands out its own commands.
struct THostCommand : TInterfacedObject, virtual IBridgeCommand {
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, std::shared_ptr<const TTypeInfo>*) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const QStringList&, QList<DISPID>*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, std::uint16_t, const QVariantList&, QVariant*) override { return E_NOTIMPL; }
    // Notes the text instead of running it, so nothing reaches the database and the test can see
    // what was asked for.
    HRESULT Execute() override
    {
        Executed << Text;
        return S_OK;
    }
    HRESULT Get_CommandText(QString* v) override
    {
        *v = Text;
        return S_OK;
    }
    HRESULT Set_CommandText(const QString& v) override
    {
        Text = v;
        return S_OK;
    }
    QString Text;
    QStringList Executed;

protected:
    // One pointer answers for both ids, because IBridgeCommand carries the dispatch methods
    // itself.
    void* GetInterface(const QUuid& iid) override
    {
        if (iid == IBridgeCommand::IID() || iid == IDispatch::IID())
            return static_cast<IBridgeCommand*>(this);
        return TInterfacedObject::GetInterface(iid);
    }
};

struct THost : TInterfacedObject, virtual ISLGlobal {
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, std::shared_ptr<const TTypeInfo>*) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const QStringList&, QList<DISPID>*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, std::uint16_t, const QVariantList&, QVariant*) override { return E_NOTIMPL; }
    HRESULT GetMessageText(std::int32_t, std::int32_t, QString*) override { return E_NOTIMPL; }
    // Hands out the same command at each request, so the test can read afterwards what was
    // executed through it. When refusing, it leaves the caller's pointer untouched.
    HRESULT GetNewBridgeCommand(IBridgeCommandPtr* command) override
    {
        if (Refuse)
            return E_FAIL;
        *command = Command;
        return S_OK;
    }
    IPtr<THostCommand> Command{new THostCommand()};
    bool Refuse = false;
};

TEST_F(BridgeCommand, HostedProgramUsesTheHostsCommand)
{
    // The test keeps its own reference, as it still reads the command and sets Refuse after
    // passing the host on.
    IPtr<THost> host(new THost());
    SetCurrentSLGlobal(ISLGlobalPtr(host.get()));
    S().KvxSessionAyarla(false);
    // The statement appears in the host's list, which proves that the session took the host's
    // command and not a local one.
    EXPECT_EQ(host->Command->Executed, QStringList{QStringLiteral("EXEC KSP_KVXSESSIL")});
    host->Refuse = true;
    // A host that refuses is an error for the caller; the session does not fall back to a local
    // command.
    EXPECT_THROW(S().KvxSessionAyarla(false), EOleSysError);
    // The current host stays set on the thread, so it is cleared to keep later tests from being
    // treated as hosted.
    SetCurrentSLGlobal(nullptr);
}

} // namespace
