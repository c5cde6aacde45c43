package com.norvex.DAFDescriptions;

import com.norvex.DAFIdentifiers.ResourceID;

/** One property of a resource with its value. */
public class PropertyValue {
    private ResourceID property;
    private SimpleValue value;

    public ResourceID getProperty() {
        return property;
    }

    public void setProperty(ResourceID property) {
        this.property = property;
    }

    public SimpleValue getValue() {
        return value;
    }

    public void setValue(SimpleValue value) {
        this.value = value;
    }
}
