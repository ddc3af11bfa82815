#pragma once
// TKFDShape: the selection marker of the flexible form design feature. A
// see-through frame with a cross-hatched rounded rectangle, so that the
// controls under it stay visible.
#include <QFrame>

namespace kvx {

class TKFDShape : public QFrame {
    Q_OBJECT
    Q_CLASSINFO("KvxClassName", "TKFDShape")

public:
    explicit TKFDShape(QWidget* Parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace kvx
