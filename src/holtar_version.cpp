// Identification of the native library image.
extern "C" __attribute__((visibility("default"))) const char* holtar_build_time()
{
    return HOLTAR_BUILD_TIME;
}
