#pragma once

#include "ui/kit/Chip.h"
#include "ui/projects/ProjectTexts.h"

namespace tarnel {

// A chip that opens its address in the browser; the address passed the link check already.
class LinkChip : public Chip {
    Q_OBJECT
public:
    explicit LinkChip(const projectTexts::ChipSpec& chip, QWidget* parent = nullptr);
    const std::string& url() const { return m_url; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::string m_url;
    bool m_pressed = false;
};

// A plain chip from its text, colour and symbol.
Chip* makeChip(const projectTexts::ChipSpec& chip, QWidget* parent = nullptr);

} // namespace tarnel
