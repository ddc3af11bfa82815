#pragma once
// The system's one-byte ("ANSI") code page, Windows-1254 (Turkish). Texts that
// the family exchanges as one-byte text (Base64 payloads, cipher input) are
// converted with this fixed table, so the bytes never depend on the machine's
// locale. A character the code page lacks becomes "?"; the five byte values the
// code page leaves undefined read back as the control characters of the same code.
#include <QByteArray>
#include <QString>

namespace kvx {

QByteArray TextToAnsi(const QString& Text);
QString AnsiToText(const QByteArray& Bytes);

} // namespace kvx
