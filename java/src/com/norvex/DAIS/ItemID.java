package com.norvex.DAIS;

import com.norvex.DAFIdentifiers.ResourceID;

/** The identifier of a data item: a resource and one of its properties. */
public class ItemID {
    private ResourceID property;
    private ResourceID resource;

    public ResourceID getProperty() {
        return property;
    }

    public void setProperty(ResourceID property) {
        this.property = property;
    }

    public ResourceID getResource() {
        return resource;
    }

    public void setResource(ResourceID resource) {
        this.resource = resource;
    }
}
