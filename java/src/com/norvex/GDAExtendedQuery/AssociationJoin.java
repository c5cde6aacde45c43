package com.norvex.GDAExtendedQuery;

import com.norvex.DAFIdentifiers.ResourceID;
import com.norvex.DAFQuery.Association;

/** A join of a class with the resources reached through an association. */
public class AssociationJoin {
    private ResourceID leftClass;
    private Association assoc;

    public ResourceID getLeftClass() {
        return leftClass;
    }

    public void setLeftClass(ResourceID leftClass) {
        this.leftClass = leftClass;
    }

    public Association getAssoc() {
        return assoc;
    }

    public void setAssoc(Association assoc) {
        this.assoc = assoc;
    }
}
