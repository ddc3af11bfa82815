// The registered-user list reader on generated documents: users are read or
// the document is refused as not a list, never anything else.
#include "app/user_list_reader.h"
#include "app/update_texts.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

using namespace kvx;

// The reader's messages come from the message catalogue, which lives in a
// layer the target does not link: the design words serve here.
QString kvx::UpdateText(int, const char* Design)
{
    return QString::fromUtf8(Design);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    QByteArray bytes(reinterpret_cast<const char*>(Data), static_cast<qsizetype>(Size));
    for (bool count : {false, true}) {
        QBuffer device(&bytes);
        device.open(QIODevice::ReadOnly);
        TUserListReader reader(device);
        // Small limits, so that cutting a value (also inside a surrogate pair) is reached.
        reader.SetValueLimit(TListUser::fTitle, 3);
        reader.SetValueLimit(TListUser::fIdentifier, 11);
        try {
            if (count) {
                reader.CountUsers();
            } else {
                TListUser user;
                while (reader.Next(user)) {
                }
            }
        } catch (const EUserListFormatError&) {
        }
    }
    return 0;
}
