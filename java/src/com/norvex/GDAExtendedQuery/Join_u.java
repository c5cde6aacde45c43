package com.norvex.GDAExtendedQuery;

/** The join member of a {@link Join}: the association join (join type 0) or the property join (join type 1). */
public class Join_u {
    private AssociationJoin assocJoin;
    private PropertyJoin propJoin;

    public AssociationJoin getAssocJoin() {
        return assocJoin;
    }

    public void setAssocJoin(AssociationJoin assocJoin) {
        this.assocJoin = assocJoin;
    }

    public PropertyJoin getPropJoin() {
        return propJoin;
    }

    public void setPropJoin(PropertyJoin propJoin) {
        this.propJoin = propJoin;
    }
}
