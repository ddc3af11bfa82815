#include "app/user_list_reader.h"

#include <QIODevice>

namespace kvx {

namespace {

const char16_t* const kFieldNames[TListUser::FieldCount] = {u"Identifier", u"Alias", u"Title", u"Type",
                                                            u"RegisterTime"};

int FieldOf(QStringView name)
{
    for (int f = 0; f < TListUser::FieldCount; ++f)
        if (name == QStringView(kFieldNames[f]))
            return f;
    return -1;
}

} // namespace

const char16_t* TListUser::FieldName(int Field)
{
    return kFieldNames[Field];
}

TUserListReader::TUserListReader(QIODevice& Device) : FXml(&Device)
{
    FLimits.fill(-1);
    // Only the five entities XML itself defines are ever resolved.
    FXml.setEntityResolver(nullptr);
}

void TUserListReader::Fail(const QString& Reason)
{
    throw EUserListFormatError(
        QStringLiteral("The registered-user list is not a valid document (line %1, column %2): %3")
            .arg(FXml.lineNumber())
            .arg(FXml.columnNumber())
            .arg(Reason));
}

bool TUserListReader::Advance()
{
    while (!FXml.atEnd()) {
        switch (FXml.readNext()) {
        case QXmlStreamReader::StartElement: {
            TFrame frame;
            const QStringView name = FXml.qualifiedName();
            if (!FRootSeen) {
                FRootSeen = true;
                if (name != UserListRootElement)
                    throw EUserListFormatError(
                        QStringLiteral("The answer is not a registered-user list: its root element is <%1>, not <%2>")
                            .arg(name.left(64), UserListRootElement));
            }
            if (!FStack.empty() && FStack.back().UserSeq >= 0) {
                const int field = FieldOf(name);
                if (field >= 0) {
                    TListUser& owner = Pending(FStack.back().UserSeq).User;
                    if (!owner.Present[field]) {
                        owner.Present[field] = true;
                        if (FKeepValues) {
                            frame.CaptureSeq = FStack.back().UserSeq;
                            frame.CaptureField = field;
                            ++FOpenCaptures;
                        }
                    }
                }
            }
            if (name == u"User") {
                frame.UserSeq = FNextSeq++;
                FPending.emplace_back();
            }
            FStack.push_back(frame);
            break;
        }
        case QXmlStreamReader::Characters:
            if (FOpenCaptures > 0) {
                const QStringView text = FXml.text();
                for (const TFrame& f : FStack)
                    if (f.CaptureSeq >= 0)
                        Capture(Pending(f.CaptureSeq).User, f.CaptureField, text);
            }
            break;
        case QXmlStreamReader::EndElement: {
            const TFrame frame = FStack.back();
            FStack.pop_back();
            if (frame.CaptureSeq >= 0)
                --FOpenCaptures;
            if (frame.UserSeq >= 0) {
                Pending(frame.UserSeq).Complete = true;
                if (frame.UserSeq == FFirstPendingSeq)
                    return true;
            }
            break;
        }
        case QXmlStreamReader::DTD:
            Fail(QStringLiteral("a document type declaration is not accepted"));
        case QXmlStreamReader::EntityReference:
            Fail(QStringLiteral("the entity reference &%1; is not accepted").arg(FXml.name()));
        case QXmlStreamReader::Invalid:
            Fail(FXml.errorString());
        default:
            break;
        }
    }
    if (FXml.hasError())
        Fail(FXml.errorString());
    // Nothing but a prolog (an empty answer, a bare text) is no list either.
    if (!FRootSeen)
        throw EUserListFormatError(QStringLiteral("The answer is not a registered-user list: it has no root element"));
    return false;
}

void TUserListReader::Capture(TListUser& User, int Field, QStringView Text) const
{
    const qsizetype limit = FLimits[static_cast<size_t>(Field)];
    QString& value = User.Values[static_cast<size_t>(Field)];
    if (limit < 0) {
        value += Text;
        return;
    }
    const qsizetype room = limit - value.size();
    if (Text.size() > room)
        User.Cut[static_cast<size_t>(Field)] = true;
    if (room > 0)
        value += Text.left(room);
}

bool TUserListReader::Next(TListUser& User)
{
    while (FPending.empty() || !FPending.front().Complete) {
        if (!Advance() && (FPending.empty() || !FPending.front().Complete))
            return false;
    }
    User = std::move(FPending.front().User);
    FPending.pop_front();
    ++FFirstPendingSeq;
    return true;
}

std::int64_t TUserListReader::CountUsers()
{
    FKeepValues = false;
    std::int64_t count = 0;
    TListUser user;
    while (Next(user))
        ++count;
    return count;
}

} // namespace kvx
