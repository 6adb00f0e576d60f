#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/GaussianForms.h"
#include "dsp/GaussianKernels.h"
#include "nuvek/GaussianSmooth.h"
#include "tests/TestSupport.h"

namespace {

#include "dsp/GaussianLanes.h"
#include "dsp/GaussianPortableLanes.h"

}  // namespace

namespace nuvek {
namespace {

// Every lane set's loops are one template over the lanes' width and block
// sizes; a processor runs only some of them. These are the other shapes, in
// plain C++: AVX-512's eight lanes and fifteen rows, NEON's two and fifteen,
// and two odd ones.
TEST(GaussianShapes, EveryShapeGivesTheBitsOfTheDirectLoop) {
    const std::vector<detail::Convolution> shapes{
        convolutionOf<PortableLanesOf<8, 8, 15>>(), convolutionOf<PortableLanesOf<2, 8, 15>>(),
        convolutionOf<PortableLanesOf<1, 1, 1>>(), convolutionOf<PortableLanesOf<4, 2, 5>>()};
    std::mt19937 random(15);
    for (std::size_t n : {1u, 2u, 9u, 119u, 120u, 121u, 239u, 240u, 961u, 1000u, 4000u}) {
        const Profile p(test::uniformFloats(n, -2.0f, 2.0f, random), 0.05, 3.0);
        for (double width : {0.01, 0.3, 5.0, 50.0}) {
            const std::vector<float> reference = detail::gaussianSmoothReference(p, width).values;
            for (const detail::Convolution& shape : shapes) {
                for (detail::GaussianForm form :
                     {detail::GaussianForm::Fastest, detail::GaussianForm::Direct}) {
                    for (unsigned threads : {1u, 3u}) {
                        EXPECT_TRUE(test::sameBits(
                            detail::smoothWithConvolution(p, width, &shape, threads, form).values, reference))
                            << shape.lanes << " lanes, " << shape.blockRows << " rows, n " << n << ", width "
                            << width << (form == detail::GaussianForm::Direct ? ", direct" : "");
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace nuvek
