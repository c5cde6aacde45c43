package com.norvex.ZEB;

/** Tells a {@link ClientConnErrorHandler} that a server object lost its connection to the bus. */
public class ClientConnError {
}
