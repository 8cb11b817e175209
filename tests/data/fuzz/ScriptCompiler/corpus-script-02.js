

	function initialize() {
	  print(' Browser: ' + Browser.getName() + ' ' + Browser.getVersion());
	  print(' World: ' + Browser.getWorldURL());
	}

	function touch(value, time) {
	  Browser.setDescription('Touched ' + count++ );
	  print('In touch() value = ' + value);
	  //print(' Speed ' + Browser.getCurrentSpeed());
	  //print(' Framerate ' + Browser.getCurrentFrameRate());
	  //print(' TRUE ' + TRUE + ', FALSE ' + FALSE);
          c = new SFColor( .3, .4, .5 );
	  print(' c.g = ' + c.g );
	  c.g = .75 * (c.r + c.b);
	  print(' Now c[1] = ' + c.g );

	  c.setHSV( 60, .4, .5 );
	  print(' Now c[1] = ' + c.g );

	  print(' HSV = ' + c.getHSV() + ', RGB = ' + c.toString());

	  v1 = new SFVec2f( 10 );
	  v2 = new SFVec2f( 3, 3 );
	  v3 = v1.add( v2 );
	  print(' v3 = ' + v3 );
	  v4 = v3.divide( 2.5 );
	  print(' v4 = ' + v4.toString() );

	  v1 = new SFVec3f( .4, 2, 1 );
	  print('v1 = ' + v1 + ', v1.normalize() = ' + v1.normalize() );

	  n = new SFNode('Shape{geometry Sphere{ radius 1.5 } appearance Appearance { material Material { diffuseColor 0 0 1 }}}');

	  m = new MFNode( n );
	  print(' Adding ' + m.length + ' nodes: ' + m.toString());

          //Browser.replaceWorld( m );

	  group.addChildren = m;

	  startTime = value;
	}