#pragma once
// The framework's status bar: remembers whether a right-to-left layout has
// flipped it (each flip toggles the mark).
#include <QStatusBar>

namespace kvx {

class TKvxStatusBar : public QStatusBar {
public:
    explicit TKvxStatusBar(QWidget* Owner = nullptr) : QStatusBar(Owner) {}
    bool isFlipped() const { return fisFlipped; }
    // Mirrors the bar's layout, then toggles the mark.
    void FlipChildren(bool AllLevels);

private:
    bool fisFlipped = false;
};

} // namespace kvx
