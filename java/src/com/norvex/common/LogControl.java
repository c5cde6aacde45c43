package com.norvex.common;

/**
 * Log control of the native library: log masks, log files and a description
 * of both. The first call of the process starts the library's logging: the
 * error block gets "ZEBError.log" in the working directory (made with its
 * first line: the bus's and the aggregators' errors, such as a broker that
 * cannot be reached or refuses the login, or closes the connection), while
 * the bridge's block (0) and the main block (1) have no file until
 * {@link #_initFileLog} names one. A lost session, a session that ran out and
 * a session request that failed are written to the main block only. No
 * method throws: a failure is logged by the library and reported as false
 * (or null).
 */
public final class LogControl {
    private LogControl() {
    }

    /**
     * Sets a mask word. which: 0 HSDAagLogMask, 1 TSDAagLogMask, 3 zebCommLogMask,
     * 4 JNILogMask, 5 the object register's tracing (0 off, 1 statistics,
     * other values a dump); true when which names a mask.
     */
    public static native boolean _setLogMask(int which, int mask);

    /**
     * Points a log block at a file. which: 0 the bridge's block, 1 the main
     * block, 2 the error block; only the low 32 bits of size and fileCtrl count.
     */
    public static native boolean _initFileLog(int which, String fileName, long size, long fileCtrl);

    /** The three blocks' file settings and the four masks. */
    public static native String _getInfo();
}
