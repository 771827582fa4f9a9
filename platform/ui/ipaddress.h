#pragma once
// The IP address control: four fields of 0 to 255 separated by dots, framed like an edit; an empty
// field reads as 0. It is one tab stop (Tab leaves it from any field, Shift+Tab enters it at its
// first field); "." or a fourth digit goes on to the next field, and pasting a dotted address fills
// all four.
#include <QWidget>
#include <array>
#include <cstdint>

class QLineEdit;

namespace ui {

class IpAddressEdit : public QWidget {
    Q_OBJECT
public:
    explicit IpAddressEdit(QWidget* parent = nullptr);

    // The four fields, first (most significant) first; empty fields give 0.
    std::array<int, 4> fields() const;
    void setAddress(std::uint32_t hostOrder); // like IPM_SETADDRESS
    void setFields(const std::array<int, 4>& fields);
    void clear();
    bool isBlank() const;
    QString dotted() const; // "%d.%d.%d.%d" of fields()

    QLineEdit* field(int index) const; // 0 to 3, for tests that type into a field

signals:
    void changed();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    class OctetEdit;
    OctetEdit* octet(int index) const; // nullptr outside 0 to 3
    int frameWidth() const;

    std::array<QLineEdit*, 4> m_fields{};
};

} // namespace ui
