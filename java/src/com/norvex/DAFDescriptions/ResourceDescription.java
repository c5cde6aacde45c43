package com.norvex.DAFDescriptions;

import com.norvex.DAFIdentifiers.ResourceID;

/** A resource with the values of some of its properties. */
public class ResourceDescription {
    private ResourceID id;
    private PropertyValueSequence values;

    public ResourceID getId() {
        return id;
    }

    public void setId(ResourceID id) {
        this.id = id;
    }

    public PropertyValueSequence getValues() {
        return values;
    }

    public void setValues(PropertyValueSequence values) {
        this.values = values;
    }
}
