#include "app/run_progress.h"

#include "app/update_texts.h"

#include <QDateTime>
#include <QLocale>

#include <unistd.h>

namespace kvx {

namespace {

// Counts on a terminal are redrawn no more often than this.
constexpr qint64 kCountIntervalMs = 250;

} // namespace

TRunProgress::TRunProgress() : TRunProgress(stderr, ::isatty(STDERR_FILENO) != 0) {}

TRunProgress::TRunProgress(std::FILE* Out, bool Terminal) : FOut(Out), FTerminal(Terminal) {}

TRunProgress::~TRunProgress()
{
    EndLine();
}

QString TRunProgress::Grouped(std::int64_t Value)
{
    return UpdateCount(Value);
}

void TRunProgress::Phase(const QString& Text)
{
    FPhase = Text;
    EndLine();
    Write(Text);
    FSinceCount.invalidate();
}

void TRunProgress::Count(std::int64_t Done, std::int64_t Total)
{
    if (!FTerminal)
        return;
    const bool last = Total >= 0 && Done >= Total;
    if (FSinceCount.isValid() && FSinceCount.elapsed() < kCountIntervalMs && !last)
        return;
    FSinceCount.start();
    Write(FPhase + u' '
          + (Total >= 0 ? UpdateText(8054, "%1 / %2").arg(Grouped(Done), Grouped(Total)) : Grouped(Done)));
}

void TRunProgress::Statement(int Number, int Count, const QString& What)
{
    QString phase = FPhase;
    if (phase.endsWith(QLatin1String("...")))
        phase.chop(3);
    Write(UpdateText(8055, "%1: adım %2 / %3, %4").arg(phase, QString::number(Number), QString::number(Count), What));
}

void TRunProgress::Note(const QString& Text)
{
    EndLine();
    std::fprintf(FOut, "efatcari: %s\n", (Text).toLocal8Bit().constData());
    std::fflush(FOut);
}

void TRunProgress::Write(const QString& Line)
{
    const QByteArray text = (QStringLiteral("efatcari: ") + Line).toLocal8Bit();
    if (FTerminal) {
        // Back to the start of the line, the text, the rest of the old text cleared.
        std::fprintf(FOut, "\r%s\033[K", text.constData());
        FLineOpen = true;
    } else {
        const QByteArray stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
        std::fprintf(FOut, "%s %s\n", stamp.constData(), text.constData());
    }
    std::fflush(FOut);
}

void TRunProgress::EndLine()
{
    if (!FLineOpen)
        return;
    std::fputs("\n", FOut);
    std::fflush(FOut);
    FLineOpen = false;
}

} // namespace kvx
