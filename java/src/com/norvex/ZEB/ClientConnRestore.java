package com.norvex.ZEB;

/** Tells a {@link ClientConnRestoreHandler} that a server object is connected to the bus again. */
public class ClientConnRestore {
}
