#pragma once
// First-order sections of the effects: a one-pole low-pass, a first-order allpass and a
// one-pole smoother. Each adds kDenormalOffset to its recursion. No allocation, no locks;
// used under the owning effect's engine lock.

#include "engine/dsp/DelayLine.h"

namespace morvo {

class OnePoleLowpass {
 public:
  // b = sampleRate / (2 pi fc) for a cutoff fc.
  void setCoefficient(float b) {
    b_ = b;
    g_ = static_cast<float>(1.0 / (static_cast<double>(b) + 1.0));
  }

  float process(float x) {
    y_ = static_cast<float>(static_cast<double>(g_) *
                            (static_cast<double>(b_) * y_ + x + static_cast<double>(kDenormalOffset)));
    return y_;
  }

  void reset() { y_ = 0.0f; }
  void setState(float y) { y_ = y; }
  float pole() const { return b_; }
  float gain() const { return g_; }
  float state() const { return y_; }

 private:
  float g_ = 0.6110155f;
  float b_ = 0.63661975f;
  float y_ = 0.0f;
};

class FirstOrderAllpass {
 public:
  void setCoefficient(float c) { c_ = c; }
  float coefficient() const { return c_; }

  float process(float x) {
    const float y = static_cast<float>(static_cast<double>(c_) * (static_cast<double>(x) - y1_) + x1_ +
                                       static_cast<double>(kDenormalOffset));
    x1_ = x;
    y1_ = y;
    return y;
  }

  void reset() {
    x1_ = 0.0f;
    y1_ = 0.0f;
  }
  // The previous input and output, for block loops that keep them in registers.
  float previousInput() const { return x1_; }
  float previousOutput() const { return y1_; }
  void setState(float x1, float y1) {
    x1_ = x1;
    y1_ = y1;
  }

 private:
  float x1_ = 0.0f;
  float y1_ = 0.0f;
  float c_ = 0.0f;
};

class OnePoleSmoother {
 public:
  // c = (1 - 2 f / sampleRate)^2 for a frequency f.
  void setCoefficient(float c) { c_ = c; }
  float coefficient() const { return c_; }

  float process(float x) {
    y_ = static_cast<float>(static_cast<double>(x) + static_cast<double>(c_) * (static_cast<double>(y_) - x) +
                            static_cast<double>(kDenormalOffset));
    return y_;
  }

  void reset() { y_ = 0.0f; }
  float state() const { return y_; }
  void setState(float y) { y_ = y; }

 private:
  float c_ = 0.0f;
  float y_ = 0.0f;
};

}  // namespace morvo
