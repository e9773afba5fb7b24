// Downloads: refused with the log's one text unless the application allows them.
#include <gtest/gtest.h>

#include "core/download_policy.hpp"

namespace {

TEST(DownloadPolicy, RefusedUnlessTheApplicationAllowsDownloads) {
  dremin::SecurityConfig security;
  EXPECT_EQ(dremin::download_refusal(security, "dremin://localhost/report.pdf"),
            "a download of dremin://localhost/report.pdf (the application does not allow "
            "downloads)");
  security.allowDownloads = true;
  EXPECT_EQ(dremin::download_refusal(security, "dremin://localhost/report.pdf"), std::nullopt);
}

}  // namespace
