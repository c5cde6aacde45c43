package com.norvex.DAFIdentifiers;

/** The 128-bit identifier of a model resource: container and fragment halves. */
public class ResourceID {
    private ULongLong container;
    private ULongLong fragment;

    public ULongLong getContainer() {
        return container;
    }

    public void setContainer(ULongLong container) {
        this.container = container;
    }

    public ULongLong getFragment() {
        return fragment;
    }

    public void setFragment(ULongLong fragment) {
        this.fragment = fragment;
    }
}
