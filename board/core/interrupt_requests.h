// The interrupt controller as the core sees it: the requests it drives on the IRQ and FIQ
// lines, and their acknowledgement when the core takes one.
#pragma once

namespace vorn {

class InterruptRequests {
  public:
    virtual bool irq_asserted() const = 0;
    virtual bool fiq_asserted() const = 0;
    // The source taken.
    virtual int acknowledge_irq() = 0;
    virtual int acknowledge_fiq() = 0;
    // Whether each IRQ source goes through its own vector slot.
    virtual bool vectored() const = 0;

  protected:
    ~InterruptRequests() = default;
};

} // namespace vorn
