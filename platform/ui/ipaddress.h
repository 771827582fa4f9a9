#pragma once
// The IP address control: four fields of 0 to 255 separated by dots, framed like an edit; an empty
// field reads as 0. It is one tab stop (Tab leaves it from any field, Shift+Tab enters it at its
// first field); "." or a fourth digit goes on to the next field, and pasting a dotted address fills
// all four.
#include "platform/base/ipv4.h"

#include <QWidget>
#include <array>

class QLineEdit;

namespace ui {

class IpAddressEdit : public QWidget {
    Q_OBJECT
public:
    explicit IpAddressEdit(QWidget* parent = nullptr);

    // The four fields as an address, first field first; an empty field reads as 0, one above 255
    // (typed, not yet left) as 255.
    net::Ipv4Address address() const;
    // Fills all four fields (like IPM_SETADDRESS).
    void setAddress(const net::Ipv4Address& address);
    void clear();
    bool isBlank() const;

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
