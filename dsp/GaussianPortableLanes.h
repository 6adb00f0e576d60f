#pragma once

// Plain C++ lanes for processors without a lane set of their own. Each
// operation is rounded on its own (no contraction), lane by lane, exactly as
// the vector instructions round theirs. Any shape can be built, so the tests
// also run the shapes of lane sets their processor lacks. Included, like
// GaussianLanes.h, inside an anonymous namespace.
template <int Width, int Blocks, int Rows>
struct PortableLanesOf {
    static constexpr int kWidth = Width;
    static constexpr int kBlocks = Blocks;
    static constexpr int kRows = Rows;
    struct Vector {
        double lane[kWidth];
    };

    template <typename Op>
    static Vector each(Op op) {
        Vector v;
        for (int l = 0; l < kWidth; ++l) {
            v.lane[l] = op(l);
        }
        return v;
    }

    static Vector zero() { return broadcast(0.0); }
    static Vector broadcast(double x) {
        return each([x](int) { return x; });
    }
    static Vector load(const double* p) {
        return each([p](int l) { return p[l]; });
    }
    static void store(double* p, const Vector& v) {
        for (int l = 0; l < kWidth; ++l) {
            p[l] = v.lane[l];
        }
    }
    static Vector add(const Vector& a, const Vector& b) {
        return each([&](int l) { return a.lane[l] + b.lane[l]; });
    }
    static Vector divide(const Vector& a, const Vector& b) {
        return each([&](int l) { return a.lane[l] / b.lane[l]; });
    }
    static Vector multiplyAdd(const Vector& a, const Vector& b, const Vector& c) {
        return each([&](int l) { return a.lane[l] * b.lane[l] + c.lane[l]; });
    }
};
