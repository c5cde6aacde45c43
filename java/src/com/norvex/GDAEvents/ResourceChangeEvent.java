package com.norvex.GDAEvents;

import com.norvex.DAFIdentifiers.ResourceIDSequence;
import java.util.Vector;

/**
 * A change of the model published by the model server: the resources affected, what happened to them, and the
 * model versions before and after.
 */
public class ResourceChangeEvent {
    private ResourceIDSequence affected;
    private Vector<Verb> verbs;
    private long current_version;
    private long original_version;

    public ResourceIDSequence getAffected() {
        return affected;
    }

    public void setAffected(ResourceIDSequence affected) {
        this.affected = affected;
    }

    public Vector<Verb> getVerbs() {
        return verbs;
    }

    public void setVerbs(Vector<Verb> verbs) {
        this.verbs = verbs;
    }

    public long getCurrent_version() {
        return current_version;
    }

    public void setCurrent_version(long current_version) {
        this.current_version = current_version;
    }

    public long getOriginal_version() {
        return original_version;
    }

    public void setOriginal_version(long original_version) {
        this.original_version = original_version;
    }
}
