// The plugin's tests run on the plugin of this build, in a registry of their own, scanned in this process
// (a sanitized plugin cannot be loaded by GStreamer's scanner program). Exit 77 when GStreamer cannot
// start, or when every test that ran skipped itself. With --scan-registry it only brings the registry up to
// date and checks that both elements are in it: ctest runs that first, leak checks off, since loading the
// system's plugins leaks a block inside GLib's own constructors.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>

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
    if (argc > 1 && std::strcmp(argv[1], "--scan-registry") == 0) {
        const bool found = gst_registry_check_feature_version(gst_registry_get(), "g729enc", 1, 0, 0) &&
                           gst_registry_check_feature_version(gst_registry_get(), "g729dec", 1, 0, 0);
        if (!found) std::fprintf(stderr, "g729enc or g729dec is not in the registry from %s\n", G729_GST_PLUGIN_DIR);
        gst_deinit();
        return found ? 0 : 1;
    }
    const int status = RUN_ALL_TESTS();
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    gst_deinit();
    if (status == 0 && unit->test_to_run_count() > 0 && unit->skipped_test_count() == unit->test_to_run_count()) {
        return 77;
    }
    return status;
}
