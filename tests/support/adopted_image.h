#pragma once
// An image held in memory and adopted as the open image, with its model,
// for the core's tests: the bytes live as long as the image that views them.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/image_file.h"
#include "model/image.h"

namespace korvane::test {

class AdoptedImage {
public:
    explicit AdoptedImage(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
        EXPECT_TRUE(AdoptImageBytes(image, ByteView(bytes_.data(), bytes_.size())));
        model = model::Image(ByteView(bytes_.data(), bytes_.size()));
    }
    LoadedImage image;
    // The model of the same bytes.
    model::Image model;

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace korvane::test
