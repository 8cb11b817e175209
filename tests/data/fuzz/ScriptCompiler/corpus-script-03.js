
	  // This is necessary because at the time the PROTO is initialized
	  // the event to the main world seems to get lost in Cosmo Player 2.1
	  function set_the_translation(value) {
	    val = value * 0.25 * scaleFactor;
	    if (Math.abs(val) < centerDetent)
	      val = 0.0;
	    if (val == 0) {
	      display_string[0] = val.toString();
	    } else if (val < 0) {
	      display_string[0] = val.toString().substring(0,5);
	    } else {
	      display_string[0] = val.toString().substring(0,4);
	    }
	    translation_changed = new SFVec3f(0, value, 0);
	  }
	  function set_translation(value) {
	    set_the_translation(value.y);
	    value_changed = val;
	  }
	  function initialize() {
	    set_translation(new SFVec3f(0, 4.0 * initialValue/scaleFactor, 0));
	  }
	