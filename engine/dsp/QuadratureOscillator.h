#pragma once
// Sine oscillator advanced by rotation of the pair (u, v); k = 2 sin(pi f / sampleRate).
// A change of k keeps u and v, so a rate change never clicks. No allocation, no locks.

namespace morvo {

class QuadratureOscillator {
 public:
  void setCoefficient(float k) { k_ = k; }
  float coefficient() const { return k_; }

  // Back to the start of the cycle (u = 1, v = 0); k is kept.
  void restart() {
    u_ = 1.0f;
    v_ = 0.0f;
  }

  // Advances one sample; returns the new v. u() is the second phase.
  float step() {
    u_ = static_cast<float>(static_cast<double>(u_) + static_cast<double>(k_) * v_);
    v_ = static_cast<float>(static_cast<double>(v_) - static_cast<double>(k_) * u_);
    return v_;
  }

  // Pulls u^2 + v^2 back towards 1; once per block, since the rotation drifts slowly.
  void renormalise() {
    const double u = u_;
    const double v = v_;
    const double g = 1.5 - (u * u + v * v) * 0.5;
    u_ = static_cast<float>(u * g);
    v_ = static_cast<float>(v * g);
  }

  float u() const { return u_; }
  float v() const { return v_; }
  // For loops that step the pair elsewhere (in vector lanes) and hand it back.
  void setState(float u, float v) {
    u_ = u;
    v_ = v;
  }

 private:
  float k_ = 0.0f;
  float u_ = 1.0f;
  float v_ = 0.0f;
};

}  // namespace morvo
