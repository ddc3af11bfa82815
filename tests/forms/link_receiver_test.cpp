// Links sent by other processes over the user's local socket.
#include "forms/link_receiver.h"

#include "platform/app_exception_hook.h"
#include "form_test_env.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvx::test {
namespace {

class TReceivingForm : public TBasisKvxForm {
public:
    TReceivingForm() : TBasisKvxForm(nullptr, 3, 7)
    {
        Code = Add<QLineEdit>("Code");
        Active = Add<QCheckBox>("Active");
        Kind = Add<QComboBox>("Kind");
        Kind->addItems({"a", "b", "c"});
        Note = Add<QLineEdit>("Note");
    }
    template <class W>
    W* Add(const char* name)
    {
        auto* w = new W(this);
        w->setObjectName(QString::fromLatin1(name));
        return w;
    }
    void MarkAfterLinkExecute(const QList<QPair<QString, QString>>& Values) override
    {
        Marked = Values;
        FlagWhenMarked = isOnAfterLinkExecute();
        TBasisKvxForm::MarkAfterLinkExecute(Values);
    }
    QLineEdit* Code;
    QCheckBox* Active;
    QComboBox* Kind;
    QLineEdit* Note;
    QList<QPair<QString, QString>> Marked;
    bool FlagWhenMarked = true;
};

class LinkReceiver : public FormSession {
protected:
    void SetUp() override
    {
        FormSession::SetUp();
        ASSERT_TRUE(runtime.isValid());
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
        oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        form.reset(TBasisKvxForm::CreateForm<TReceivingForm>());
        form->show();
        // A refused value raises inside the form's message handler; the
        // application's handler takes it there.
        previousHook = SetExceptionHandler([this](const Exception& e) { handled << e.Message(); });
    }
    void TearDown() override
    {
        SetExceptionHandler(previousHook);
        form.reset();
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        FormSession::TearDown();
    }

    // Runs Send in a child process and serves the receiver until it ends;
    // the child's exit status is what Send answered (1 taken, 0 not).
    int FromOtherProcess(const std::function<bool()>& Send)
    {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(Send() ? 1 : 0);
        int status = 0;
        QElapsedTimer clock;
        clock.start();
        while (::waitpid(child, &status, WNOHANG) == 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (clock.elapsed() > 10000) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                ADD_FAILURE() << "the sender did not end";
                return -1;
            }
        }
        Pump();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    QTemporaryDir runtime;
    QByteArray oldRuntime;
    std::unique_ptr<TReceivingForm> form;
    ExceptionHandler previousHook;
    QStringList handled;
};

TEST_F(LinkReceiver, AFormIsFilledFromALinkOfAnotherProcessUpToTheFirstEmptyValue)
{
    TLinkReceiver receiver;
    receiver.Listen();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(receiver.Path()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const QByteArray link = R"({"Controls":[{"Name":"Code","Value":"C-7"},{"Name":"Active","Value":"E","PropName":"Checked"},)"
                            R"({"Name":"Kind","Value":"2","PropName":"ItemIndex"},{"Name":"Code","Value":" "},)"
                            R"({"Name":"Note","Value":"after the empty one"}]})";
    const HWND window = form->Handle();
    EXPECT_EQ(FromOtherProcess([&] { return SendLinkText(receiver.Path(), window, link); }), 1);
    EXPECT_EQ(form->Code->text(), QStringLiteral("C-7"));
    EXPECT_TRUE(form->Active->isChecked());
    EXPECT_EQ(form->Kind->currentIndex(), 2);
    EXPECT_EQ(form->Note->text(), QString()) << "an empty value ends the filling";
    ASSERT_EQ(form->Marked.size(), 5);
    EXPECT_EQ(form->Marked[2], (QPair<QString, QString>{"Kind", "2"}));
    EXPECT_FALSE(form->FlagWhenMarked);

    // A window that is no base form takes nothing.
    EXPECT_EQ(FromOtherProcess([&] { return SendLinkText(receiver.Path(), window + 1000, link); }), 0);
}

TEST_F(LinkReceiver, APropertyOutsideTheAllowedOnesIsNotSet)
{
    TLinkReceiver receiver;
    receiver.Listen();
    const QByteArray link = R"({"Controls":[{"Name":"Code","Value":"background:red","PropName":"styleSheet"},)"
                            R"({"Name":"Note","Value":"n"}]})";
    EXPECT_EQ(FromOtherProcess([&] { return SendLinkText(receiver.Path(), form->Handle(), link); }), 0);
    EXPECT_EQ(form->Code->styleSheet(), QString());
    EXPECT_EQ(form->Note->text(), QString());
    ASSERT_EQ(handled.size(), 1);
    EXPECT_TRUE(handled[0].contains(QStringLiteral("styleSheet"))) << handled[0].toStdString();
}

TEST_F(LinkReceiver, APeerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    TLinkReceiver receiver;
    receiver.Listen();
    // Open the way on the file system, so that only the peer check stands
    // between the other user and the form.
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0711);
    ::chmod(QFile::encodeName(receiver.Path()).constData(), 0666);
    const HWND window = form->Handle();
    const QByteArray link = R"({"Controls":[{"Name":"Code","Value":"intruder"}]})";
    EXPECT_EQ(FromOtherProcess([&] {
                  if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                      return true;   // shows up as a failure below
                  return SendLinkText(receiver.Path(), window, link, 2000);
              }),
              0);
    EXPECT_EQ(form->Code->text(), QString());
    EXPECT_EQ(receiver.RefusedPeers(), 1);
}

TEST_F(LinkReceiver, ARuntimeFolderOpenToOthersIsRefused)
{
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0755);
    TLinkReceiver receiver;
    EXPECT_THROW(receiver.Listen(), Exception);
}

} // namespace
} // namespace kvx::test
