package com.norvex.testing;

/**
 * Loads the native library for tests that embed a JVM: a library loaded by a
 * class of the application class loader serves that loader's classes (a load
 * called from native code has no such caller).
 */
public final class NativeLibrary {
    private NativeLibrary() {
    }

    public static void load(String path) {
        System.load(path);
    }
}
