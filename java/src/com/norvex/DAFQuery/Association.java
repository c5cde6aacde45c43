package com.norvex.DAFQuery;

import com.norvex.DAFIdentifiers.ResourceID;

/** An association between resources, followed forward or inverse. */
public class Association {
    private ResourceID property;
    private ResourceID type;
    private boolean inverse;

    public ResourceID getProperty() {
        return property;
    }

    public void setProperty(ResourceID property) {
        this.property = property;
    }

    public ResourceID getType() {
        return type;
    }

    public void setType(ResourceID type) {
        this.type = type;
    }

    public boolean isInverse() {
        return inverse;
    }

    public void setInverse(boolean inverse) {
        this.inverse = inverse;
    }
}
