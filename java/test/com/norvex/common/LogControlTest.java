package com.norvex.common;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;

import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** LogControl through the native library named by the property holtar.library. */
class LogControlTest {
    @BeforeAll
    static void load() {
        System.load(System.getProperty("holtar.library"));
    }

    @Test
    void unknownSelectorsAreRefused() {
        assertFalse(LogControl._setLogMask(2, 1));
        assertFalse(LogControl._setLogMask(6, 1));
        assertFalse(LogControl._initFileLog(3, "unused.log", 1000, 0));
    }

    @Test
    void fileAndMasksShowInTheDescription() throws Exception {
        // In the working directory the tests are run in; an earlier run's log is removed first.
        Path log = Path.of("logcontrol-bridge.log").toAbsolutePath();
        Files.deleteIfExists(log);
        assertTrue(LogControl._initFileLog(0, log.toString(), 1000000, 7));
        assertTrue(LogControl._setLogMask(0, 3));
        String info = LogControl._getInfo();
        assertTrue(info.startsWith("<< sJNILogCtrl File name: " + log + ",sJNILogCtrl file size: 1000000,"
                + "sJNILogCtrl fileCtrl: 00000007 >>"), info);
        assertTrue(info.contains("<< HSDAagLogMask 00000003>>  <<TSDAagLogMask "), info);
        assertTrue(Files.readString(log).contains("Log Mask for HSDAagLogMask is set to 00000003"));
        assertEquals(info, LogControl._getInfo());
    }
}
