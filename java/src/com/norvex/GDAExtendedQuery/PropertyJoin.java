package com.norvex.GDAExtendedQuery;

import com.norvex.DAFIdentifiers.ResourceID;

/** A join of two classes on a property of each. */
public class PropertyJoin {
    private ResourceID leftClass;
    private ResourceID leftProp;
    private ResourceID rightClass;
    private ResourceID rightProp;

    public ResourceID getLeftClass() {
        return leftClass;
    }

    public void setLeftClass(ResourceID leftClass) {
        this.leftClass = leftClass;
    }

    public ResourceID getLeftProp() {
        return leftProp;
    }

    public void setLeftProp(ResourceID leftProp) {
        this.leftProp = leftProp;
    }

    public ResourceID getRightClass() {
        return rightClass;
    }

    public void setRightClass(ResourceID rightClass) {
        this.rightClass = rightClass;
    }

    public ResourceID getRightProp() {
        return rightProp;
    }

    public void setRightProp(ResourceID rightProp) {
        this.rightProp = rightProp;
    }
}
