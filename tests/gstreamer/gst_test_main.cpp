// The plugin's tests run on the plugin of this build, in a registry of their own, scanned in this process
// (a sanitized plugin cannot be loaded by GStreamer's scanner program). Exit 77 when GStreamer cannot
// start, or when every test that ran skipped itself.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setenv("GST_PLUGIN_PATH", G729_GST_PLUGIN_DIR, 1);
    setenv("GST_REGISTRY", G729_GST_REGISTRY, 1);
    setenv("GST_REGISTRY_FORK", "no", 1);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        std::fprintf(stderr, "SKIP: GStreamer cannot start: %s\n", error != nullptr ? error->message : "?");
        g_clear_error(&error);
        return 77;
    }
    const int status = RUN_ALL_TESTS();
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    gst_deinit();
    if (status == 0 && unit->test_to_run_count() > 0 && unit->skipped_test_count() == unit->test_to_run_count()) {
        return 77;
    }
    return status;
}
