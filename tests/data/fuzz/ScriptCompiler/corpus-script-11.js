
   function initialize()            
      {            
      rotation_out[0]=0;            
      rotation_out[1]=0;            
      rotation_out[2]=0;            
      rotation_out[3]=0;            
      }            
   function yvalue_in(val)  
      {
      rotation_out[0]=1;
      rotation_out[1]=0;
      rotation_out[2]=0;
      rotation_out[3]=-val;
      }
   