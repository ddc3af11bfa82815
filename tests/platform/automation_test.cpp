/*
 * Exercises a reference-counted automation object through its interface pointers, through calls by
 * name, through a factory table and through type libraries. The fixture writes a small JSON
 * library to a temporary folder and loads it before each test, and the test object binds to its
 * interface there on construction. An exception in a method body becomes a status plus pending
 * error information, which OleCheck or the late-bound helpers turn back into an exception for the
 * caller. Destruction is seen through a flag the object writes, so that flag must outlive the last
 * reference.
 */
#include "platform/auto_intf_object.h"
#include "platform/registry.h"
#include "platform/rtl_exceptions.h"
#include "platform/type_library.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kvx;

namespace {

const char* const kLibId = "{6A0C7B1E-3D2F-4E59-9A61-0B7C2D8E4F10}";
// Must stay equal to the id declared in ICalc: the constructor binds by this text, while
// GetInterface compares with ICalc::IID().
const char* const kIntfId = "{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}";

struct ICalc : virtual IDispatch {
    KVX_INTERFACE_ID("{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}")
    virtual HRESULT Get_Name(QString* value) = 0;
    virtual HRESULT Set_Name(const QString& value) = 0;
    virtual HRESULT Fail(const QString& message) = 0;
};

// TCalc does not implement this one, so it serves as the id that every query has to refuse.
struct IUnrelated : virtual IUnknown {
    KVX_INTERFACE_ID("{11111111-2222-3333-4444-555555555555}")
};

// What a failing body raises.
enum class Raise { Plain, Abort, OsNegative, OsPositive, Std };

// Callers holding ICalc get a plain status back. The private property accessors and Explode wrap
// the same methods in DispatchResult, so calls by name share their checks and errors.
class TCalc : public TAutoIntfObject, public virtual ICalc {
    Q_OBJECT
    Q_PROPERTY(QString Name READ dispName WRITE dispSetName)
    // A Qt property the type library does not list: out of reach by name.
    Q_PROPERTY(int Hidden READ dispHidden)
public:
    // The flag pointer must not be null, because the destructor writes through it without a check.
    TCalc(const TTypeLibraryPtr& lib, bool* destroyed) : TAutoIntfObject(lib, QUuid(QString::fromLatin1(kIntfId))), FDestroyed(destroyed) {}

    HRESULT Get_Name(QString* value) override
    {
        *value = FName;
        return S_OK;
    }
    HRESULT Set_Name(const QString& value) override
    {
        // The check comes before the assignment, so a refused empty name leaves FName as it was.
        return SafeCall([&] {
            if (value.isEmpty())
                throw Exception(QStringLiteral("Name must not be empty"), 77);
            FName = value;
        });
    }
    HRESULT Fail(const QString& message) override
    {
        // Plain, OsPositive and Std all end as E_UNEXPECTED. A system code of 5 cannot serve as
        // the status itself, since an HRESULT without the sign bit means success; E_ACCESSDENIED
        // is already a failure and passes through unchanged.
        return SafeCall([&] {
            switch (FRaise) {
            case Raise::Plain: throw Exception(message, 12);
            case Raise::Abort: throw EAbort();
            case Raise::OsNegative: throw EOSError(message, E_ACCESSDENIED);
            case Raise::OsPositive: throw EOSError(message, 5);
            case Raise::Std: throw std::runtime_error(message.toStdString());
            }
        });
    }

    Q_INVOKABLE int Add(int a, int b) { return a + b; }
    Q_INVOKABLE void Explode() { DispatchResult(Fail(QStringLiteral("boom"))); }

    Raise FRaise = Raise::Plain;

protected:
    // Protected, so a TCalc can be neither a local variable nor deleted from outside; its life
    // ends with its last reference.
    ~TCalc() override { *FDestroyed = true; }
    void* GetInterface(const QUuid& iid) override
    {
        // The cast matters: ICalc is a virtual base, so its address can differ from that of the
        // whole object, and a void pointer cannot be adjusted afterwards.
        if (iid == ICalc::IID())
            return static_cast<ICalc*>(this);
        return TAutoIntfObject::GetInterface(iid);
    }

private:
    QString dispName()
    {
        QString v;
        DispatchResult(Get_Name(&v));
        return v;
    }
    void dispSetName(const QString& v) { DispatchResult(Set_Name(v)); }
    int dispHidden() { return 42; }

    QString FName = QStringLiteral("calc");
    bool* FDestroyed;
};

class AutomationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        libPath = dir.filePath(QStringLiteral("Calc.tlb"));
        WriteLibrary(libPath, QStringLiteral("5.0"));
        ASSERT_TRUE(Succeeded(LoadTypeLib(libPath, &lib)));
    }
    void TearDown() override
    {
        // Removes what a test left under the classes key, so that the next one starts without
        // registered libraries.
        TRegistry reg(HKEY_LOCAL_MACHINE);
        reg.DeleteKey(QStringLiteral("\\Software\\Classes"));
    }
    static void WriteLibrary(const QString& path, const QString& version)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The order of the members matters: Add stands second, and a later test expects its id to
        // be 2. The file is closed when f goes out of scope, so the text is on disk before SetUp
        // loads it.
        f.write(QStringLiteral(R"({"library": "Calc", "libid": "%1", "version": "%2",
            "interfaces": [{"name": "ICalc", "iid": "%3", "members": ["Name", "Add", "Explode"]}]})")
                    .arg(QString::fromLatin1(kLibId), version, QString::fromLatin1(kIntfId))
                    .toUtf8());
    }

    QTemporaryDir dir;
    QString libPath;
    TTypeLibraryPtr lib;
};

TEST_F(AutomationTest, FailingCallReturnsStatusAndCallerRaisesTheSameMessage)
{
    bool destroyed = false;
    // Kept beside the interface pointer because FRaise is not part of ICalc. It holds no reference
    // and must not be used after calc.reset().
    auto* raw = new TCalc(lib, &destroyed);
    IPtr<ICalc> calc(raw);

    struct Case {
        Raise raise;
        HRESULT status;
        QString description;
    };
    const Case cases[] = {
        {Raise::Plain, E_UNEXPECTED, QStringLiteral("Disk full")},
        {Raise::Abort, E_SILENT_ABORT, QStringLiteral("Operation aborted")},
        {Raise::OsNegative, E_ACCESSDENIED, QStringLiteral("Disk full")},
        {Raise::OsPositive, E_UNEXPECTED, QStringLiteral("Disk full")},
        {Raise::Std, E_UNEXPECTED, QStringLiteral("Disk full")},
    };
    for (const Case& c : cases) {
        raw->FRaise = c.raise;
        const HRESULT hr = calc->Fail(QStringLiteral("Disk full"));
        EXPECT_EQ(hr, c.status);
        // Peeking leaves the information pending, so that OleCheck below can still take it for its
        // exception.
        const std::optional<TErrorInfo> info = PeekErrorInfo();
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->Description, c.description);
        EXPECT_EQ(info->InterfaceId, ICalc::IID());
        try {
            OleCheck(hr);
            ADD_FAILURE() << "no exception";
        } catch (const EOleException& e) {
            EXPECT_EQ(e.Message(), c.description);
            EXPECT_EQ(e.ErrorCode(), c.status);
        }
        EXPECT_FALSE(PeekErrorInfo().has_value()) << "the caller takes the error information";
    }
    raw->FRaise = Raise::Plain;
    EXPECT_EQ(calc->Fail(QStringLiteral("X")), E_UNEXPECTED);
    // The 12 is the help context given to the exception in Fail. Nobody has taken this information
    // yet, hence the clearing before the next check, which needs a status that stands alone.
    EXPECT_EQ(PeekErrorInfo()->HelpContext, 12);

    // A status without error information still raises, with the status's text.
    ClearErrorInfo();
    try {
        OleCheck(E_NOINTERFACE);
        ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("No such interface supported"));
    }
    EXPECT_FALSE(destroyed);
    calc.reset();
    EXPECT_TRUE(destroyed);
}

TEST_F(AutomationTest, InterfacesAreFoundByIdAndCounted)
{
    bool destroyed = false;
    IPtr<ICalc> calc(new TCalc(lib, &destroyed));
    // A dynamic_cast is required here, as C++ allows no static_cast down from a virtual base.
    EXPECT_EQ(dynamic_cast<TCalc*>(calc.get())->RefCount(), 1);
    {
        // This inner block releases disp and sei at its end; with either still held, the reset
        // below would not destroy the object.
        IDispatchPtr disp = calc.As<IDispatch>();
        ASSERT_TRUE(disp);
        EXPECT_TRUE(SameObject(disp, calc));
        EXPECT_EQ(dynamic_cast<TCalc*>(calc.get())->RefCount(), 2);
        EXPECT_FALSE(Supports<IUnrelated>(calc));
        IPtr<ISupportErrorInfo> sei;
        ASSERT_TRUE(Supports(calc, sei));
        EXPECT_EQ(sei->InterfaceSupportsErrorInfo(ICalc::IID()), S_OK);
        EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IUnrelated::IID()), S_FALSE);
    }
    // Starts as a non-null value to prove that a refused query writes null into the result.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(calc->QueryInterface(IUnrelated::IID(), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    calc.reset();
    EXPECT_TRUE(destroyed);
}

TEST_F(AutomationTest, LateBoundCallsReachOnlyListedMembers)
{
    bool destroyed = false;
    IDispatchPtr disp(new TCalc(lib, &destroyed));

    // The lower-case name finds the listed member Name.
    EXPECT_EQ(DispGetProperty(disp, QStringLiteral("name")), QVariant(QStringLiteral("calc")));
    DispSetProperty(disp, QStringLiteral("Name"), QStringLiteral("abacus"));
    EXPECT_EQ(DispGetProperty(disp, QStringLiteral("Name")).toString(), QStringLiteral("abacus"));
    // The text "40" is converted to the int parameter, giving 40 + 2 = 42.
    EXPECT_EQ(DispCall(disp, QStringLiteral("Add"), {QStringLiteral("40"), 2}).toInt(), 42);

    // Failures of the member arrive as its status and message.
    try {
        DispSetProperty(disp, QStringLiteral("Name"), QString());
        ADD_FAILURE() << "no exception";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Name must not be empty"));
        EXPECT_EQ(e.ErrorCode(), E_UNEXPECTED);
        EXPECT_EQ(e.HelpContext(), 77);
    }
    // The refused empty name changed nothing.
    EXPECT_EQ(DispGetProperty(disp, QStringLiteral("Name")).toString(), QStringLiteral("abacus"));
    try {
        DispCall(disp, QStringLiteral("Explode"));
        ADD_FAILURE() << "no exception";
    } catch (const EOleException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("boom"));
    }

    QList<DISPID> ids;
    // Hidden is a readable Qt property of the object, yet the library does not list it, so the
    // lookup fails and fills its slot with DISPID_UNKNOWN.
    EXPECT_EQ(disp->GetIDsOfNames({QStringLiteral("Hidden")}, &ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids, QList<DISPID>{DISPID_UNKNOWN});
    EXPECT_THROW(DispGetProperty(disp, QStringLiteral("Hidden")), EOleSysError);
    // Add takes two arguments; a call with one is refused rather than filled up with a default.
    EXPECT_THROW(DispCall(disp, QStringLiteral("Add"), {1}), EOleSysError);
    QVariant r;
    EXPECT_EQ(disp->Invoke(99, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);
}

TEST_F(AutomationTest, FactoryTableCreatesByProgIdAndClassId)
{
    const QUuid classId(QStringLiteral("{9E8D7C6B-5A49-4837-2615-0F1E2D3C4B5A}"));
    bool destroyed = false;
    // The factory refers to locals of this test, so it must be unregistered before they go.
    RegisterComObjectFactory(QStringLiteral("Kovara.Calc"), classId,
                             [&] { return IPtr<IUnknown>(new TCalc(lib, &destroyed)); });

    IDispatchPtr byProgId = CreateOleObject(QStringLiteral("kovara.calc"));
    EXPECT_EQ(DispCall(byProgId, QStringLiteral("Add"), {1, 2}).toInt(), 3);
    // The factory makes a second object here, which dies with the temporary pointer while byProgId
    // keeps the first.
    EXPECT_TRUE(Supports<ICalc>(CreateComObject(classId)));

    try {
        CreateOleObject(QStringLiteral("Kovara.Nothing"));
        ADD_FAILURE() << "no exception";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), CO_E_CLASSSTRING);
    }
    UnregisterComObjectFactory(classId);
    EXPECT_THROW(CreateComObject(classId), EOleSysError);
}

TEST_F(AutomationTest, TypeLibrariesLoadByFileIgnoringCaseOrByExactRegisteredVersion)
{
    TTypeLibraryPtr loaded;
    EXPECT_EQ(LoadTypeLib(dir.filePath(QStringLiteral("CALC.TLB")), &loaded), S_OK);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->LibId, QUuid(QString::fromLatin1(kLibId)));
    // Member names ignore case too, so "add" gives the id of Add.
    EXPECT_EQ(loaded->FindInterface(ICalc::IID())->IdOfName(QStringLiteral("add")), 2);
    EXPECT_EQ(LoadTypeLib(dir.filePath(QStringLiteral("Other.tlb")), &loaded), TYPE_E_CANTLOADLIBRARY);

    const QUuid libId(QString::fromLatin1(kLibId));
    // Loading from a file has not registered the library, so a lookup by id still fails.
    EXPECT_EQ(LoadRegTypeLib(libId, 5, 0, 0, &loaded), TYPE_E_LIBNOTREGISTERED);
    ASSERT_EQ(RegisterTypeLib(libPath), S_OK);
    EXPECT_EQ(LoadRegTypeLib(libId, 5, 0, 0, &loaded), S_OK);
    // Version 5.0 is registered; asking for 5.1 does not fall back to it.
    EXPECT_EQ(LoadRegTypeLib(libId, 5, 1, 0, &loaded), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(UnRegisterTypeLib(libId, 5, 0, 0), S_OK);
    EXPECT_EQ(LoadRegTypeLib(libId, 5, 0, 0, &loaded), TYPE_E_LIBNOTREGISTERED);

    // The library's own interface must be in it to bind.
    bool destroyed = false;
    TTypeLibraryPtr other;
    const QString otherPath = dir.filePath(QStringLiteral("Empty.tlb"));
    QFile f(otherPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral(R"({"library": "E", "libid": "%1", "version": "5.0", "interfaces": []})")
                .arg(QString::fromLatin1(kLibId)).toUtf8());
    // Closed by hand because f stays in scope, and buffered text would otherwise be missing when
    // the library is loaded.
    f.close();
    ASSERT_EQ(LoadTypeLib(otherPath, &other), S_OK);
    try {
        IPtr<ICalc> c(new TCalc(other, &destroyed));
        ADD_FAILURE() << "bound to a missing interface";
    } catch (const EOleSysError& e) {
        EXPECT_EQ(e.ErrorCode(), TYPE_E_ELEMENTNOTFOUND);
    }
}

} // namespace

#include "automation_test.moc"
