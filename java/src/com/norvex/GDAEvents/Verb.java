package com.norvex.GDAEvents;

/** What happened to the resources of a {@link ResourceChangeEvent}. */
public enum Verb {
    CREATED,
    CHANGED,
    CLOSED,
    CANCELED,
    DELETED
}
