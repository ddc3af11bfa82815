#pragma once
// Files of other versions for the version tests: a copy of a file of this
// build whose version note says what the test needs, and a recording stand-in
// for the launcher's main window.
#include "platform/host_window.h"

#include <kovara/kvx_version.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace kvx::test {

inline const QString BuiltSettingsLibrary = QStringLiteral(KVX_BINARY_DIR "/Ortak/KvxDBXC.DLL");

// The note of this build's files up to its version numbers.
inline QByteArray VersionNoteHead()
{
    kvx_file_version_note note{};
    note.name_size = sizeof(KVX_FILE_VERSION_NOTE_OWNER);
    note.description_size = 8;
    note.type = KVX_FILE_VERSION_NOTE_TYPE;
    std::memcpy(note.name, KVX_FILE_VERSION_NOTE_OWNER, sizeof(KVX_FILE_VERSION_NOTE_OWNER));
    return QByteArray(reinterpret_cast<const char*>(&note), offsetof(kvx_file_version_note, version));
}

// Writes Bytes to Path.
inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The bytes of a file of this build (the settings library) whose note is
// changed by Change(bytes, offset of the note).
template <typename F>
QByteArray BuiltFileWithNote(F&& change)
{
    QFile f(BuiltSettingsLibrary);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << BuiltSettingsLibrary.toStdString();
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf(VersionNoteHead());
    EXPECT_GE(at, 0) << "the built library carries no version note";
    if (at >= 0)
        change(bytes, at);
    return bytes;
}

// Copies the settings library to Path with the version Major.Minor.Release.Build.
inline void PutFileOfVersion(const QString& path, std::array<std::uint16_t, 4> version)
{
    WriteFile(path, BuiltFileWithNote([&](QByteArray& bytes, qsizetype at) {
                  std::memcpy(bytes.data() + at + offsetof(kvx_file_version_note, version), version.data(), 8);
              }));
}

// A launcher's main window that records what it receives.
class TRecordingHost : public IHostWindow {
public:
    struct TMessage {
        UINT Msg;
        WPARAM WParam;
        LPARAM LParam;
        std::uintptr_t Kind = 0;   // WM_COPYDATA: the kind, the bytes
        QByteArray Data;
    };

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        TMessage m{msg, wParam, lParam, 0, {}};
        if (msg == WM_COPYDATA) {
            const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            m.Kind = copy->dwData;
            m.Data = QByteArray(static_cast<const char*>(copy->lpData), copy->cbData);
            if (OnCopyData)
                OnCopyData(*copy);
        }
        if (OnMessage)
            OnMessage(msg);
        Messages << m;
        return 0;
    }

    QList<TMessage> Messages;
    std::function<void(const COPYDATASTRUCT&)> OnCopyData;
    std::function<void(UINT)> OnMessage;
};

} // namespace kvx::test
