package com.norvex.GDAFilteredQuery;

import com.norvex.DAFIdentifiers.ResourceID;

/** A property of a class, as an operand of a filter. */
public class PropertyFilterNode {
    private ResourceID class_id;
    private ResourceID property_id;

    public ResourceID getClass_id() {
        return class_id;
    }

    public void setClass_id(ResourceID class_id) {
        this.class_id = class_id;
    }

    public ResourceID getProperty_id() {
        return property_id;
    }

    public void setProperty_id(ResourceID property_id) {
        this.property_id = property_id;
    }
}
