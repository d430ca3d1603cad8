#pragma once

#include <QWidget>
#include <array>

namespace vizmo {

// The row of small cells at the top of the Info tab: a short text over a
// coloured cell per step of a logger's session (clock check, firmware,
// clock setting, mode read, mode setting, download finished).
class StatusRow : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kColumns = 6;

    explicit StatusRow(QWidget* parent = nullptr);

    // Empties every cell; the next SetCell with a negative column writes
    // column 1.
    void Clear();
    // Writes one column (a negative one means the next free column) with a
    // text and a colour code: -1 red, 0 none, 1 green, 2 light green, 3
    // yellow, anything else magenta.
    void SetCell(int column, const QString& text, int code);

    QString Text(int column) const;
    int Code(int column) const;
    static QColor CodeColour(int code);

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::array<QString, kColumns> texts_;
    std::array<int, kColumns> codes_{};
    int next_ = 1;
};

}  // namespace vizmo
