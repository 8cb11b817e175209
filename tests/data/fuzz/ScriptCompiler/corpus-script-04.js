
	    function setX(value) {
              var axis = r.getAxis();
              axis.x = value;
	      r.setAxis(axis.normalize());
	    }
	    function setY(value) {
              var axis = r.getAxis();
              axis.y = value;
	      r.setAxis(axis.normalize());
	    }
	    function setZ(value) {
              var axis = r.getAxis();
              axis.z = value;
	      r.setAxis(axis.normalize());
	    }
	    function setR(value) {
	      r.angle = value;
	    }
	    function eventsProcessed() {
	      rotation_changed = r;
	      point_changed = new MFVec3f (
		new SFVec3f(-r.x, -r.y, -r.z), new SFVec3f(r.x, r.y, r.z));
	      Browser.setDescription('rotation '+r.toString());
	    }
	  