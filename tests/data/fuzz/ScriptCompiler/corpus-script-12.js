
   function initialize()
      {
      translation_out[0]=0;
      translation_out[1]=0;
      translation_out[2]=0;
      }
   function time_in(val)  
      {
      translation_out[0]=0;
      translation_out[1]=0;
      translation_out[2]=1.15;
      time_out=val;
      }
   