#include "forms/form_helpers_text.h"

#include "core/message_texts.h"

#include <exception>

namespace kvx {

QString TextOrDesign(int Number, int Module, const char* Design)
{
    QString text;
    try {
        text = GetMessageText(Number, Module);
    } catch (const std::exception&) {
        // No message library in this installation: the design's words.
    }
    return text.isEmpty() ? QString::fromUtf8(Design) : text;
}

} // namespace kvx
